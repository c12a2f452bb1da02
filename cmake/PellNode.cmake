# The Node.js and npm the web interface's tools run with. scripts/find-node.sh
# picks the `node` on PATH when it is new enough, else the one that
# scripts/install-deps.sh installed into this build folder; npm commands run
# through PELL_NPM_COMMAND with that folder first on PATH.
execute_process(
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/find-node.sh ${CMAKE_BINARY_DIR}
  OUTPUT_VARIABLE PELL_NODE_DIR
  ERROR_VARIABLE node_error
  RESULT_VARIABLE node_result
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT node_result EQUAL 0)
  message(FATAL_ERROR "${node_error}")
endif()
find_program(PELL_NPM npm REQUIRED)
set(PELL_NPM_COMMAND ${CMAKE_COMMAND} -E env "PATH=${PELL_NODE_DIR}:$ENV{PATH}" ${PELL_NPM})
message(STATUS "Node.js for the web interface: ${PELL_NODE_DIR}/node")
