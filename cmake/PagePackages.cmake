# The page's chart library comes from npm, pinned by web/package-lock.json,
# and the build embeds it from web/node_modules. Configuring fetches it when
# it is missing or older than the lock file and npm is there; without npm it
# stops here with the command to run, rather than at build time with a
# missing file that no rule makes. (Each message starts with a blank, so
# that CMake prints it as one line and does not wrap it.)
function(vantrel_page_packages page_dir)
  set(lock ${page_dir}/package-lock.json)
  set(installed ${page_dir}/node_modules/.package-lock.json)
  set(needed ${page_dir}/node_modules/uplot/dist/uPlot.min.css ${page_dir}/node_modules/uplot/dist/uPlot.iife.min.js)
  # A changed lock file configures again, and so fetches again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lock})
  set(present TRUE)
  foreach(f IN LISTS needed)
    if(NOT EXISTS ${f})
      set(present FALSE)
    endif()
  endforeach()
  if(present AND EXISTS ${installed} AND NOT ${lock} IS_NEWER_THAN ${installed})
    return()
  endif()
  # The npm a user would run: the one on PATH (or the one given as
  # -DVANTREL_NPM=...), not one from CMake's own search places.
  find_program(VANTREL_NPM npm NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH)
  if(NOT VANTREL_NPM)
    if(present)
      # Older than the lock file, but what is there still builds.
      message(WARNING " web/node_modules is older than web/package-lock.json and npm is not on PATH; run: cd ${page_dir} && npm ci")
      return()
    endif()
    message(FATAL_ERROR " The page's chart library is not in web/node_modules and npm is not on PATH: run scripts/install-deps, or install npm and run: cd ${page_dir} && npm ci")
  endif()
  message(STATUS "Fetching the page's chart library: npm ci in ${page_dir}")
  execute_process(COMMAND ${VANTREL_NPM} ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY ${page_dir} RESULT_VARIABLE result)
  foreach(f IN LISTS needed)
    if(NOT EXISTS ${f})
      set(result "it left out ${f}")
    endif()
  endforeach()
  if(NOT result EQUAL 0)
    message(FATAL_ERROR " npm ci failed (${result}); once npm can reach its registry, run: cd ${page_dir} && npm ci")
  endif()
endfunction()
