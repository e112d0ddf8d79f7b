// Where the built plug-ins are: $MEX_PLUGIN_DIR, else the build's folder.
#ifndef TESTS_PLUGIN_PATH_HPP
#define TESTS_PLUGIN_PATH_HPP

#include <cstdlib>
#include <string>

namespace testing_support {

inline std::string plugin_path(const std::string &name) {
  const char *dir = std::getenv("MEX_PLUGIN_DIR");
  return std::string(dir != nullptr ? dir : MEX_PLUGIN_DIR_DEFAULT) + "/" + name +
         MEX_PLUGIN_SUFFIX;
}

}  // namespace testing_support

#endif  // TESTS_PLUGIN_PATH_HPP
