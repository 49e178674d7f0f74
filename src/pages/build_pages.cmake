# cmake -DNPM=... -DUI_DIR=... -DUI_DIST=... -DEMBEDDER=... -DOUT=... -DPAGE_ENV=... -P build_pages.cmake
# npm ci when node_modules is missing or older than the lock file, the page build (with the
# NAME=VALUE lines of PAGE_ENV in its environment), the table.
set(installed ${UI_DIR}/node_modules/.package-lock.json)
set(need_ci FALSE)
if(NOT EXISTS ${installed})
  set(need_ci TRUE)
elseif(${UI_DIR}/package-lock.json IS_NEWER_THAN ${installed})
  set(need_ci TRUE)
endif()
if(need_ci)
  message(STATUS "npm ci in ${UI_DIR}")
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund --ignore-scripts --loglevel=error
                  WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
  file(TOUCH ${installed})
endif()

set(page_env)
if(PAGE_ENV)
  file(STRINGS ${PAGE_ENV} page_env)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${page_env} ${NPM} run --silent build -- --outDir ${UI_DIST} --emptyOutDir --logLevel warn
                WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the page build failed in ${UI_DIR}")
endif()

execute_process(COMMAND ${EMBEDDER} ${UI_DIST} ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "page_embedder failed")
endif()
