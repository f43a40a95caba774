# Strict warnings (and, in a sanitizer build, instrumentation) for our own sources only: JUCE's
# module sources are compiled into the same targets, so the flags go on our files, never on the
# target as a whole.
set(VARELLO_WARNING_FLAGS
    -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wfloat-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Wpedantic -Werror)

# A fuzz build instruments every file of the plug-in library, JUCE's included (its objects are
# not shared with the GCC builds anyway); UB aborts, so libFuzzer records it as a crash.
set(VARELLO_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g)

# The address and undefined-behaviour sanitizers instrument our own files only: JUCE's objects
# stay those of the plain build, which ccache then shares, and every program links the
# sanitizers' run-time (the thread sanitizer build instruments JUCE as well). GCC's flow
# analysis reports false maybe-uninitialized warnings in instrumented code; the plain build
# keeps that check.
if(VARELLO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VARELLO_FUZZ needs clang: configure with CC=clang CXX=clang++")
    endif()
elseif(VARELLO_SANITIZE)
    list(APPEND VARELLO_WARNING_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
        -Wno-maybe-uninitialized)
elseif(VARELLO_TSAN)
    list(APPEND VARELLO_WARNING_FLAGS -fsanitize=thread -fno-omit-frame-pointer -Wno-maybe-uninitialized
        -Wno-tsan)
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
