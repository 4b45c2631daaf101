# Installs the built library into a fresh prefix, then configures, builds and
# runs tests/consumer/project against it. Variables: BUILD_DIR (this build),
# SOURCE_DIR (tests/consumer/project), WORK_DIR (scratch folder), FLAGS
# (compiler flags for the consumer, may be empty).
file(REMOVE_RECURSE ${WORK_DIR})
foreach(component runtime development)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                          --component ${component}
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "install of ${component} failed: ${rc}")
  endif()
endforeach()
foreach(internal cpcoll/nodepool.h cpcoll/crkeyed.h util/textbuf.h util/fdio.h)
  if(EXISTS ${WORK_DIR}/prefix/include/palladin/${internal})
    message(FATAL_ERROR "the internal header ${internal} was installed")
  endif()
endforeach()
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

# The same program built with pkg-config instead of the CMake package.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${WORK_DIR}/prefix/lib/pkgconfig)
foreach(libdir lib lib64 lib/x86_64-linux-gnu)
  if(EXISTS ${WORK_DIR}/prefix/${libdir}/pkgconfig/palladin.pc)
    set(ENV{PKG_CONFIG_PATH} ${WORK_DIR}/prefix/${libdir}/pkgconfig)
    set(pc_libdir ${WORK_DIR}/prefix/${libdir})
  endif()
endforeach()
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs palladin RESULT_VARIABLE rc
                OUTPUT_VARIABLE pc_flags OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know palladin: ${rc}")
endif()
if(pc_flags MATCHES "-std=")
  message(FATAL_ERROR "palladin.pc chooses the users' language standard: ${pc_flags}")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra UNIX_COMMAND "${FLAGS}")
execute_process(COMMAND c++ -std=c++17 ${extra} ${SOURCE_DIR}/main.cpp ${pc_flags}
                        -Wl,-rpath,${pc_libdir} -o ${WORK_DIR}/consumer-pc
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the pkg-config build failed: ${rc}")
endif()
execute_process(COMMAND ${WORK_DIR}/consumer-pc RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "Hello, library ok")
  message(FATAL_ERROR "the pkg-config consumer failed: ${rc} ${out}")
endif()

# The public headers need C++17 only: every installed header compiled on
# its own (each is self-contained) and all of them in one program, with
# -std=c++17 and the pkg-config flags.
file(GLOB_RECURSE headers RELATIVE ${WORK_DIR}/prefix/include
     ${WORK_DIR}/prefix/include/palladin/*.h)
list(LENGTH headers nHeaders)
if(nHeaders LESS 30)
  message(FATAL_ERROR "only ${nHeaders} public headers were installed")
endif()
set(all_source "")
foreach(header ${headers})
  string(MAKE_C_IDENTIFIER ${header} name)
  file(WRITE ${WORK_DIR}/headers/${name}.cpp "#include <${header}>\n")
  execute_process(COMMAND c++ -std=c++17 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only
                          ${WORK_DIR}/headers/${name}.cpp ${pc_flags}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "<${header}> does not compile on its own as C++17: ${err}")
  endif()
  string(APPEND all_source "#include <${header}>\n")
endforeach()
string(APPEND all_source "
int main() {
  palladin::CPString str(\"C++17\");
  return str.Length() == 5 ? 0 : 1;
}
")
file(WRITE ${WORK_DIR}/headers/all.cpp "${all_source}")
execute_process(COMMAND c++ -std=c++17 -pedantic-errors -Wall -Wextra -Werror ${extra}
                        ${WORK_DIR}/headers/all.cpp ${pc_flags} -Wl,-rpath,${pc_libdir}
                        -o ${WORK_DIR}/consumer-cxx17
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the program with every public header does not build as C++17: ${err}")
endif()
execute_process(COMMAND ${WORK_DIR}/consumer-cxx17 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the C++17 program failed: ${rc}")
endif()
