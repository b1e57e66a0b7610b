#include "commands/dispatch.hpp"

#include <exception>
#include <new>
#include <optional>
#include <string>

#include "base/json/writer.hpp"
#include "commands/command_table.hpp"

namespace launcher {
namespace {

void answer(const Invoke& call, const std::string& argument_error, Reply& reply) {
  if (!argument_error.empty()) {
    call.resolver->reject(json::quote(argument_error));
  } else if (reply.is_error()) {
    call.resolver->reject(error_to_json(reply.error()));
  } else {
    call.resolver->resolve(reply.release_value());
  }
}

void run_command(const InvokeContext& context, const Command& command, const Invoke& call) {
  // The page waits for every call it made: even a command that ends
  // abnormally (an exception out of a library) is answered, with its reason.
  std::string argument_error;
  std::optional<Reply> reply;
  try {
    reply.emplace(command.body(context, call, argument_error));
  } catch (const std::bad_alloc&) {
    // The library's own word for it ("std::bad_alloc") tells a player nothing.
    reply.emplace(LauncherError::message("Memoria insuficiente para concluir o comando " +
                                         std::string(command.name)));
  } catch (const std::exception& e) {
    reply.emplace(LauncherError::message(e.what()));
  } catch (...) {
    reply.emplace(LauncherError::message("unknown error"));
  }
  answer(call, argument_error, *reply);
}

}  // namespace

std::string command_not_found_text(const std::string& name) {
  return "Command " + name + " not found";
}

bool handle_invoke(const InvokeContext& context, Invoke call) {
  const Command* command = find_command(call.command);
  if (command == nullptr)
    return false;
  // The context outlives every task: the shell (or the invoke tool) keeps the
  // state, handle and runtime until the runtime has drained.
  const std::shared_ptr<InvokeResolver> resolver = call.resolver;
  auto started = context.runtime.spawn(
      [context, command, call = std::move(call)]() { run_command(context, *command, call); });
  if (started.is_error()) {
    // The name was ours, so the call is answered here rather than as an
    // unknown command; the launcher itself carries on.
    resolver->reject(
        error_to_json(LauncherError::message("Nao foi possivel iniciar o comando " +
                                             std::string(command->name) + ": " + started.error())));
  }
  return true;
}

}  // namespace launcher
