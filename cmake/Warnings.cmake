# Strict warnings for our own sources only: JUCE's module sources are compiled into the same
# targets, so the flags go on our files, never on the target as a whole.
set(VARELLO_WARNING_FLAGS
    -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wfloat-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Wpedantic -Werror)

# GCC's flow analysis reports false maybe-uninitialized warnings once the sanitizers
# instrument the code; the plain build keeps the check.
if(VARELLO_SANITIZE)
    list(APPEND VARELLO_WARNING_FLAGS -Wno-maybe-uninitialized)
endif()

# JUCE's headers are read as system headers from our files, so its own warnings stay quiet.
function(varello_own_warnings target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(binary_dir ${target} BINARY_DIR)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(flags ${VARELLO_WARNING_FLAGS} -isystem "${JUCE_MODULES_DIR}"
        -isystem "${binary_dir}/${target}_artefacts/JuceLibraryCode")
    foreach(src IN LISTS sources)
        get_filename_component(src "${src}" ABSOLUTE BASE_DIR "${source_dir}")
        if(src MATCHES "^${PROJECT_SOURCE_DIR}/(source|tools|tests|bench)/.*\\.cpp$")
            set_property(SOURCE "${src}" TARGET_DIRECTORY ${target}
                APPEND PROPERTY COMPILE_OPTIONS ${flags})
        endif()
    endforeach()
endfunction()
