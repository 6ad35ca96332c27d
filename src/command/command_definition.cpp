/*
 * Builds the dispatch's refusal texts and finds the raw value under an argument's key, leaving
 * required-or-optional decisions to the templates that call these.
 */
#include "command/command_definition.hpp"

namespace kivo::command_detail {

// For example, command x, argument "sample" and reason r give "Invalid argument `sample` of
// command x: r".
std::string invalid_argument(std::string_view command, std::string_view argument,
                             std::string_view reason) {
  return std::string("Invalid argument `")
      .append(argument)
      .append("` of command ")
      .append(command)
      .append(": ")
      .append(reason);
}

std::string missing_state(std::string_view command, std::string_view state) {
  return std::string("Command ")
      .append(command)
      .append(" needs the state `")
      .append(state)
      .append("`, which is not registered");
}

Decoded<const nlohmann::json*> argument_value(const shell::Invocation& invocation,
                                              std::string_view key) {
  // If the arguments could not be read, that text is the reason given for every argument.
  if (!invocation.unreadable_arguments.empty())
    return std::unexpected(invocation.unreadable_arguments);
  const nlohmann::json& arguments = invocation.arguments;
  if (!arguments.is_object())
    return std::unexpected(std::string("the arguments are not a JSON object"));
  auto found = arguments.find(key);
  // An absent key is a success holding a null pointer.
  return found == arguments.end() ? nullptr : &*found;
}

}  // namespace kivo::command_detail
