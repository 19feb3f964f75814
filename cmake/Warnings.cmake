# Strict warnings for every target of our own; third-party headers come in as SYSTEM.
function(quillpar_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
        -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
        -Wformat=2 -Werror)
endfunction()
