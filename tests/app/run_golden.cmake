# One golden case: kel renders the case's parameter file and the picture is compared
# with the case's expected.png.
#
#   cmake -DKEL=... -DCOMPARE=... -DCASE_DIR=... -DOUT_DIR=... -DOPTIONS=-w=96;-h=72;... -P run_golden.cmake
#
# After an intended change of the pictures, KEL_GOLDEN_UPDATE=1 ctest -R golden writes
# the new pictures over expected.png; look at each before committing it.

file(GLOB kep "${CASE_DIR}/*.kep")
list(LENGTH kep count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${CASE_DIR} must hold exactly one .kep file, it holds ${count}")
endif()
get_filename_component(name "${kep}" NAME_WE)

file(REMOVE_RECURSE "${OUT_DIR}")
execute_process(COMMAND "${KEL}" "${kep}" "${OUT_DIR}" ${OPTIONS}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kel exited with ${rc}\n${out}${err}")
endif()
set(actual "${OUT_DIR}/${name}.png")
if(NOT EXISTS "${actual}")
  message(FATAL_ERROR "kel wrote no ${actual}\n${out}${err}")
endif()

if("$ENV{KEL_GOLDEN_UPDATE}" STREQUAL "1")
  file(COPY_FILE "${actual}" "${CASE_DIR}/expected.png")
  message(STATUS "updated ${CASE_DIR}/expected.png")
  return()
endif()

execute_process(COMMAND "${COMPARE}" "${CASE_DIR}/expected.png" "${actual}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${actual} differs from ${CASE_DIR}/expected.png")
endif()
