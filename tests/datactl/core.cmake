quillpar_test(datactl_tests PGSERVER
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/world.cpp
        ${CMAKE_CURRENT_LIST_DIR}/errorhandlers_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/events_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/fields_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/masterdetail_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/sharing_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/views_test.cpp
    LIBS datactl ui_views SQLite::SQLite3)
# Another program writing the tables: the engine tests' writer process.
target_compile_definitions(datactl_tests PRIVATE
    WRITER_PROBE_PATH="$<TARGET_FILE:engine_writer_probe>")
add_dependencies(datactl_tests engine_writer_probe)
