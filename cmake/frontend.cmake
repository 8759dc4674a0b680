# The web front end: `npm run build -w frontend` writes frontend/dist, which
# the program embeds. The build reruns when a source, the page, the build
# configuration or the lock file changes. Its unit tests run from CTest.
find_program(FV_NPM npm)
set(FV_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
set(FV_FRONTEND_DIST ${FV_FRONTEND_DIR}/dist CACHE INTERNAL "Built front-end files")

if(NOT FV_NPM)
  message(WARNING "npm not found: the front end is not built; the program shows its placeholder page")
  return()
endif()

file(GLOB_RECURSE _fv_frontend_inputs CONFIGURE_DEPENDS
  ${FV_FRONTEND_DIR}/src/*
  ${FV_FRONTEND_DIR}/public/*)
list(FILTER _fv_frontend_inputs EXCLUDE REGEX "\\.test\\.tsx?$")
list(APPEND _fv_frontend_inputs
  ${FV_FRONTEND_DIR}/index.html
  ${FV_FRONTEND_DIR}/pdf-render.html
  ${FV_FRONTEND_DIR}/package.json
  ${FV_FRONTEND_DIR}/tsconfig.json
  ${FV_FRONTEND_DIR}/vite.config.ts
  ${CMAKE_SOURCE_DIR}/package-lock.json)

set(FV_FRONTEND_STAMP ${FV_FRONTEND_DIST}/index.html CACHE INTERNAL "Produced by the front-end build")
add_custom_command(
  OUTPUT ${FV_FRONTEND_STAMP}
  COMMAND ${FV_NPM} run build -w frontend --silent -- --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${FV_FRONTEND_STAMP}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  DEPENDS ${_fv_frontend_inputs}
  COMMENT "Building the web front end"
  VERBATIM)
add_custom_target(fv_frontend ALL DEPENDS ${FV_FRONTEND_STAMP})
