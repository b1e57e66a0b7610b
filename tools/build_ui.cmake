# Builds the front end into OUT_DIR for the executable's asset table.
#   cmake -DUI_DIR=<ui> -DOUT_DIR=<dist> -DNPM=<npm> -P build_ui.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT NPM)
  message(FATAL_ERROR "front end: npm not found; run tools/setup.sh")
endif()

# npm ci only when the installed packages are older than the lock file.
set(installed "${UI_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed}" OR "${UI_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
  message(STATUS "front end: npm ci")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
                  WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "front end: npm ci failed (${status})")
  endif()
endif()

message(STATUS "front end: npm run build")
execute_process(COMMAND "${NPM}" run build -- --outDir "${OUT_DIR}" --emptyOutDir
                WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "front end: npm run build failed (${status})")
endif()
if(NOT EXISTS "${OUT_DIR}/index.html")
  message(FATAL_ERROR "front end: the build left no ${OUT_DIR}/index.html")
endif()
