# The test runs the command-line fetch tool.
add_dependencies(${target} vorl_http_get)
