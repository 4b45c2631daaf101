# corvane_stage_include(<target> <prefix> <source-folder> <PUBLIC|PRIVATE|INTERFACE>)
#
# Gives <target> an include directory in which <prefix>/ names
# <source-folder>, so that its headers are included as <prefix/file.h> and
# only by targets that link <target>. The build tree holds a symbolic link
# stage/<target>/<prefix> -> <source-folder>; nothing is copied.
function(corvane_stage_include target prefix folder scope)
  set(stage ${CMAKE_BINARY_DIR}/stage/${target})
  get_filename_component(parent ${stage}/${prefix} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${stage}/${prefix})
    file(CREATE_LINK ${folder} ${stage}/${prefix} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${stage}>)
endfunction()
