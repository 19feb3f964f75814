# The field text rules: locale-derived format settings and the display, edit and parse rules of
# every field kind. Pure functions over Qt::Core; the field classes of the dataset core call them.
add_library(datactl_text STATIC
    ${CMAKE_CURRENT_LIST_DIR}/formatsettings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fieldtext.cpp
    ${CMAKE_CURRENT_LIST_DIR}/datetext.cpp)
target_include_directories(datactl_text PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(datactl_text PUBLIC Qt6::Core)
quillpar_warnings(datactl_text)
