# Installs the built library into a fresh prefix, then configures, builds and
# runs tests/consumer/project against it. Variables: BUILD_DIR (this build),
# SOURCE_DIR (tests/consumer/project), WORK_DIR (scratch folder), FLAGS
# (compiler flags for the consumer, may be empty).
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                        --component palladin
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
if(EXISTS ${WORK_DIR}/prefix/include/palladin/cpcoll/nodepool.h OR
   EXISTS ${WORK_DIR}/prefix/include/palladin/util/textbuf.h)
  message(FATAL_ERROR "an internal header was installed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G Ninja
                        -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix "-DCMAKE_CXX_FLAGS=${FLAGS}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "build failed: ${rc}")
endif()
execute_process(COMMAND ${WORK_DIR}/build/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out)
message(STATUS "consumer: ${out}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "Hello, library ok")
  message(FATAL_ERROR "the consumer failed: ${rc} ${out}")
endif()
