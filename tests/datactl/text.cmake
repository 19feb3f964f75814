quillpar_test(datactl_text_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/formatsettings_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/numbertext_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/datetext_test.cpp
    LIBS datactl_text)
