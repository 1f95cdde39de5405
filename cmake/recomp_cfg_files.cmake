# The files of a recompiler configuration: the root file and every file it
# includes (`include NAME`, relative to the including file's directory),
# recursively. Generation depends on all of them, and the configure step runs
# again when one changes, since an include may add units and so sources.
#
#   recomp_cfg_files(<out-var> <root .cfg file>)
function(recomp_cfg_files out root)
  set(files "")
  set(todo ${root})
  while(todo)
    list(POP_FRONT todo f)
    if(f IN_LIST files OR NOT EXISTS ${f})
      continue()
    endif()
    list(APPEND files ${f})
    get_filename_component(dir ${f} DIRECTORY)
    file(STRINGS ${f} lines REGEX "^[ \t]*include[ \t]+[^ \t#]+")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*include[ \t]+([^ \t#]+).*$" "\\1" name "${line}")
      list(APPEND todo ${dir}/${name})
    endforeach()
  endwhile()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
  set(${out} ${files} PARENT_SCOPE)
endfunction()
