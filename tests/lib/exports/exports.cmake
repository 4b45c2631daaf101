# Checks the dynamic symbol table of the built library: its public classes
# are exported, its internals are not. Variables: LIBRARY (the built
# shared library), NM (the nm program).
execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
                RESULT_VARIABLE rc OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}: ${rc} ${err}")
endif()
# Exported: a sample of the public interface, so an empty or unreadable
# table cannot pass.
foreach(name "palladin::CPDictionary::FindKeyString" "palladin::CrTree::FindKeyNum"
             "palladin::FileReplacer::Commit")
  string(FIND "${symbols}" "${name}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name} is not exported from ${LIBRARY}")
  endif()
endforeach()
# Not exported: the node pool's allocator, the file descriptor loops.
foreach(name "palladin::cpcoll_pool::" "palladin::fdio::")
  string(FIND "${symbols}" "${name}" at)
  if(NOT at EQUAL -1)
    string(SUBSTRING "${symbols}" ${at} 80 around)
    message(FATAL_ERROR "an internal function is exported from ${LIBRARY}: ${around}")
  endif()
endforeach()
