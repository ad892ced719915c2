# Compresses one document for installation: gzip -9n (no name or time stamp inside), so that the
# same text gives the same bytes. A man page's footer gets the version: the package name that
# stands as the fourth field of its .TH line becomes "NAME VERSION".
#   cmake -DSOURCE=man/acdoor.1 -DOUTPUT=build/compressed/acdoor.1.gz [-DVERSION=1.0.0] -P compress.cmake
file(READ "${SOURCE}" text)
if(DEFINED VERSION AND NOT VERSION STREQUAL "")
  string(REGEX REPLACE "(\n\\.TH [^ \n]+ [^ \n]+ [^ \n]+) acdoor " "\\1 \"acdoor ${VERSION}\" " text "${text}")
endif()
file(WRITE "${OUTPUT}.text" "${text}")
execute_process(COMMAND gzip -9nc INPUT_FILE "${OUTPUT}.text" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE failed)
file(REMOVE "${OUTPUT}.text")
if(failed)
  message(FATAL_ERROR "gzip failed on ${SOURCE}")
endif()
