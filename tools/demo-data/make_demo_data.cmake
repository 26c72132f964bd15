# Writes the demo data folder (cmake -P): the packages, the runtime document with
# their sizes and MD5 digests, and the pages. Variables: OUT, TEMPLATE, PAGES,
# BASE (the maker server's address), WRITER, FONTS, CLIPART, FRAMEWORK (the
# built installers) and WRITER_VERSION, FONTS_VERSION, CLIPART_VERSION.
foreach(name OUT TEMPLATE PAGES BASE WRITER FONTS CLIPART FRAMEWORK WRITER_VERSION FONTS_VERSION CLIPART_VERSION)
    if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
        message(FATAL_ERROR "make_demo_data.cmake: ${name} is not set")
    endif()
endforeach()

# A package is copied under a temporary name and renamed, so that a maker server
# serving the folder never sees half a file.
function(put_package source relative)
    get_filename_component(folder "${OUT}/${relative}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${source}" "${OUT}/${relative}.part")
    file(RENAME "${OUT}/${relative}.part" "${OUT}/${relative}")
endfunction()

function(put_text relative text)
    get_filename_component(folder "${OUT}/${relative}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(WRITE "${OUT}/${relative}.part" "${text}")
    file(RENAME "${OUT}/${relative}.part" "${OUT}/${relative}")
endfunction()

# The product: at the server's addresses (one folder per version) and at the
# product document's own addresses, used when the server has none.
foreach(arch x86 x64 arm64)
    put_package("${WRITER}" "packages/${WRITER_VERSION}/demo-writer-setup-${arch}.bin")
    put_package("${WRITER}" "packages/demo-writer-setup-${arch}.bin")
endforeach()
put_package("${FONTS}" "packages/${FONTS_VERSION}/demo-fonts-setup.bin")
put_package("${FONTS}" "packages/demo-fonts-setup.bin")
put_package("${CLIPART}" "packages/${CLIPART_VERSION}/demo-clipart-setup.bin")
put_package("${FRAMEWORK}" "packages/framework/demo-framework-setup.bin")

file(GLOB pages "${PAGES}/*.html")
foreach(page IN LISTS pages)
    get_filename_component(name "${page}" NAME)
    file(READ "${page}" text)
    put_text("pages/${name}" "${text}")
endforeach()

# runtime.xml last: the build takes it as the sign that the folder is complete.
file(MD5 "${WRITER}" WRITER_MD5)
file(SIZE "${WRITER}" WRITER_SIZE)
file(MD5 "${FONTS}" FONTS_MD5)
file(SIZE "${FONTS}" FONTS_SIZE)
file(MD5 "${CLIPART}" CLIPART_MD5)
file(SIZE "${CLIPART}" CLIPART_SIZE)
file(READ "${TEMPLATE}" template)
string(CONFIGURE "${template}" runtime @ONLY)
put_text("runtime/4711.xml" "${runtime}")
put_text("packages/xml/demo_local.xml" "${runtime}")
put_text("runtime.xml" "${runtime}")

