# Shared by the main build and the builds of the core alone
# (cmake/windows-core, fuzz), so that each uses the layers' own CMakeLists.

# Gives |target| an include root that exposes |folder| as "<name>/...".
function(vantrel_layer_root target name folder scope)
  set(root "${PROJECT_BINARY_DIR}/layers/${name}")
  set(link "${root}/${name}")
  if(IS_SYMLINK "${link}")
    file(READ_SYMLINK "${link}" current)
  else()
    set(current "")
  endif()
  if(NOT current STREQUAL folder)
    file(REMOVE "${link}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${folder}" "${link}" RESULT result SYMBOLIC)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "Cannot link ${link} to ${folder}: ${result}")
    endif()
  endif()
  target_include_directories(${target} ${scope} "${root}")
endfunction()
