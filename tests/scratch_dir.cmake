# The unit tests' temporary directory (their TMPDIR): emptied before them, and found empty after
# them, so that a test which leaves a scratch directory or file behind fails here.
# Run as: cmake -DDIR=<directory> -DMODE=clear|check -P scratch_dir.cmake
if(MODE STREQUAL "clear")
  file(REMOVE_RECURSE "${DIR}")
  file(MAKE_DIRECTORY "${DIR}")
  return()
endif()
file(GLOB left RELATIVE "${DIR}" "${DIR}/*" "${DIR}/.*")
list(REMOVE_ITEM left "." "..")
if(left)
  file(REMOVE_RECURSE "${DIR}")
  file(MAKE_DIRECTORY "${DIR}")
  string(REPLACE ";" "\n  " names "${left}")
  message(FATAL_ERROR "the unit tests left in their temporary directory ${DIR}:\n  ${names}")
endif()
