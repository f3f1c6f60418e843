# Run by CPack after it installed a package's tree, before it packs it
# (CPACK_PRE_BUILD_SCRIPTS). Archives get MANIFEST.txt at their top: every
# file's SHA-256 and its path, in the form `sha256sum -c MANIFEST.txt` reads.
# The Windows kit also gets its README at the top, where someone who
# unpacks it looks first.
set(top ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
if(CPACK_ULMAVEXA_README_AT_TOP)
  file(COPY_FILE ${CPACK_ULMAVEXA_README} ${top}/README.md)
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${top} ${top}/*)
list(SORT files)
set(manifest "")
foreach(file IN LISTS files)
  file(SHA256 ${top}/${file} hash)
  string(APPEND manifest "${hash}  ${file}\n")
endforeach()
file(WRITE ${top}/MANIFEST.txt "${manifest}")
