quillpar_test(datactl_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/world.cpp
        ${CMAKE_CURRENT_LIST_DIR}/errorhandlers_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/events_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/fields_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/masterdetail_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/views_test.cpp
    LIBS datactl ui_views)
