# The dataset core: datasets, data sources, links and field objects over the engine. Qt::Core only.
add_library(datactl STATIC
    ${CMAKE_CURRENT_LIST_DIR}/datalink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dataset.cpp
    ${CMAKE_CURRENT_LIST_DIR}/datasource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/enginerecord.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engineerror.cpp
    ${CMAKE_CURRENT_LIST_DIR}/field.cpp
    ${CMAKE_CURRENT_LIST_DIR}/query.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/table.cpp)
target_include_directories(datactl PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(datactl PUBLIC Qt6::Core store datactl_text)
set_target_properties(datactl PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
quillpar_warnings(datactl)
