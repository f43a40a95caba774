# The editor page and the splash page are built by npm into single HTML files and embedded
# as binary data: BinaryData::Varello_embed_html and SplashBinaryData::TAMBRELL_Splash_embed_html.
set(VARELLO_PAGE_DIR "${CMAKE_BINARY_DIR}/page" CACHE PATH "Where the built pages land")
set(VARELLO_EDITOR_HTML "${VARELLO_PAGE_DIR}/Varello embed.html")
set(VARELLO_SPLASH_HTML "${VARELLO_PAGE_DIR}/TAMBRELL Splash embed.html")

if(VARELLO_BUILD_PAGES)
    find_program(NODE_PROGRAM node REQUIRED)
    file(GLOB_RECURSE page_inputs CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/page/src/*"
        "${PROJECT_SOURCE_DIR}/page/*.html"
        "${PROJECT_SOURCE_DIR}/page/*.mjs"
        "${PROJECT_SOURCE_DIR}/page/*.js"
        "${PROJECT_SOURCE_DIR}/page/package.json")
    add_custom_command(
        OUTPUT "${VARELLO_EDITOR_HTML}" "${VARELLO_SPLASH_HTML}"
        COMMAND "${NODE_PROGRAM}" "${PROJECT_SOURCE_DIR}/page/build.mjs" "${VARELLO_PAGE_DIR}"
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}/page"
        DEPENDS ${page_inputs}
        COMMENT "Building the editor and splash pages"
        VERBATIM)
endif()

add_custom_target(varello_page_files DEPENDS "${VARELLO_EDITOR_HTML}" "${VARELLO_SPLASH_HTML}")

juce_add_binary_data(varello_editor_page
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES "${VARELLO_EDITOR_HTML}")
juce_add_binary_data(varello_splash_page
    NAMESPACE SplashBinaryData
    HEADER_NAME SplashBinaryData.h
    SOURCES "${VARELLO_SPLASH_HTML}")
add_dependencies(varello_editor_page varello_page_files)
add_dependencies(varello_splash_page varello_page_files)

add_library(varello_pages INTERFACE)
target_link_libraries(varello_pages INTERFACE varello_editor_page varello_splash_page)
