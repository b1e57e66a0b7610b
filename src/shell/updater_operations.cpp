// The self-update's operations: the check hands the page a found update as a
// resource, which the download and the install then name by its id.
#include <exception>
#include <optional>

#include "base/json/writer.hpp"
#include "commands/page_arguments.hpp"
#include "shell/operation_arguments.hpp"
#include "shell/shell_app.hpp"

namespace launcher::shell {
namespace {

JsonValue update_json(std::uint64_t rid, const AvailableUpdate& update) {
  return JsonValue::Object{
      {"rid", JsonValue(rid)},
      {"version", update.version},
      {"currentVersion", update.current_version},
      {"date", update.date ? JsonValue(*update.date) : JsonValue()},
      {"body", update.body ? JsonValue(*update.body) : JsonValue()},
  };
}

}  // namespace

// Download progress to the page's channel, as "Started", "Progress", "Finished".
class ShellApp::ChannelObserver final : public DownloadObserver {
 public:
  ChannelObserver(ShellApp& app, std::optional<std::uint64_t> channel)
      : app_(app), channel_(channel) {}

  void started(std::optional<std::uint64_t> content_length) override {
    JsonValue::Object data;
    if (content_length)
      data.emplace("contentLength", JsonValue(*content_length));
    send(JsonValue::Object{{"event", "Started"}, {"data", std::move(data)}});
  }
  void progress(std::uint64_t chunk_length) override {
    send(JsonValue::Object{{"event", "Progress"},
                           {"data", JsonValue::Object{{"chunkLength", JsonValue(chunk_length)}}}});
  }
  void finished() override { send(JsonValue::Object{{"event", "Finished"}}); }

 private:
  void send(const JsonValue& message) {
    if (!channel_)
      return;
    app_.send_to_page(R"({"kind":"channel","channel":)" + std::to_string(*channel_) +
                      R"(,"message":)" + json::to_compact(message) + "}");
  }

  ShellApp& app_;
  std::optional<std::uint64_t> channel_;
};

const ShellApp::OperationTable& ShellApp::updater_operations() {
  static const OperationTable operations{
      {"plugin:updater|check",
       [](const OperationCall& call) {
         ShellApp& app = call.app;
         app.spawn_updater_task(call.reply, [&app]() -> Result<JsonValue> {
           auto found = TRY(app.updater_->check());
           if (!found)
             return JsonValue();
           auto update = std::make_shared<const AvailableUpdate>(std::move(*found));
           std::uint64_t rid = 0;
           {
             std::lock_guard lock(app.resources_mutex_);
             rid = app.next_resource_id_++;
             app.updates_.emplace(rid, update);
           }
           return update_json(rid, *update);
         });
       }},
      {"plugin:updater|download",
       [](const OperationCall& call) { call.app.start_update_task(call, true, false); }},
      {"plugin:updater|install",
       [](const OperationCall& call) { call.app.start_update_task(call, false, true); }},
      {"plugin:updater|download_and_install",
       [](const OperationCall& call) { call.app.start_update_task(call, true, true); }},
      // The only resources the shell hands the page are found updates.
      {"plugin:resources|close",
       [](const OperationCall& call) {
         const auto rid = integer_arg(call.args, "rid");
         if (!rid) {
           call.reply->error(invalid_args_text("rid", call.name, "expected a resource id"));
           return;
         }
         std::lock_guard lock(call.app.resources_mutex_);
         call.app.updates_.erase(static_cast<std::uint64_t>(*rid));
         call.reply->ok(JsonValue());
       }},
  };
  return operations;
}

void ShellApp::start_update_task(const OperationCall& call, bool download, bool install) {
  const auto rid = integer_arg(call.args, "rid");
  std::shared_ptr<const AvailableUpdate> update;
  if (rid) {
    std::lock_guard lock(resources_mutex_);
    if (auto it = updates_.find(static_cast<std::uint64_t>(*rid)); it != updates_.end()) {
      update = it->second;
    }
  }
  if (!update) {
    call.reply->error(invalid_args_text("rid", call.name, "no update with this resource id"));
    return;
  }
  std::optional<std::uint64_t> channel;
  if (const JsonValue* on_event = call.args.find("onEvent")) {
    if (const JsonValue* id = on_event->find("__channel__"); id && id->is_unsigned()) {
      channel = id->as_unsigned();
    }
  }
  spawn_updater_task(call.reply, [this, update, channel, download, install]() -> Result<JsonValue> {
    if (download) {
      ChannelObserver observer(*this, channel);
      TRY(updater_->download(*update, observer));
    }
    if (install)
      TRY(install_holding_exit(*updater_, *update, runtime_));
    return JsonValue();
  });
}

void ShellApp::spawn_updater_task(const std::shared_ptr<Reply>& reply,
                                  std::function<Result<JsonValue>()> work) {
  // The page waits at its first step until it hears back, so the call gets
  // one answer whatever happens: the result, what ended the task, or why it
  // could not start.
  auto started = runtime_.spawn([reply, work = std::move(work)] {
    std::optional<Result<JsonValue>> answer;
    try {
      answer.emplace(work());
    } catch (const std::exception& e) {
      answer.emplace(LauncherError::message(
          std::string("Falha inesperada na atualizacao do launcher: ") + e.what()));
    } catch (...) {
      answer.emplace(LauncherError::message("Falha inesperada na atualizacao do launcher."));
    }
    if (answer->is_error())
      reply->error(answer->error().text());
    else
      reply->ok(answer->value());
  });
  if (started.is_error())
    reply->error("Nao foi possivel iniciar a atualizacao do launcher: " + started.error());
}

}  // namespace launcher::shell
