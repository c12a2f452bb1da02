/*
 * Connects the five SQL commands to the SQL service that the app manages, and opens the configured
 * databases at start. dispatch claims load, close, reload, execute and select. It answers execute
 * and select right away when the service can run them at once, and otherwise through a detached
 * coroutine on the runtime's io context. load, reload and close always run as a detached coroutine
 * that answers through a shared CommandCall. setup decodes the preload list, resolves the data
 * directory, blocks until every listed database is open and migrated, and only then registers the
 * service. On the Exit event the calling thread blocks until every database is closed.
 */
#include "host/datadir/data_dir.h"
#include "host/datadir/startup_texts.h"
#include "host/sql/sql_service.h"
#include "host/sql/sql_service_impl.h"

namespace pell {

namespace fs = std::filesystem;

namespace {

// The plugin's settings: {"preload": ["sqlite:pell.db"]}.
Result<std::vector<std::string>> decode_plugin_config(const Json& settings) {
  std::vector<std::string> preload;
  // Absent settings are no error: they mean an empty preload list.
  if (settings.is_null()) return preload;
  if (!settings.is_object()) {
    return make_error("invalid type: " + std::string(settings.type_name()) + ", expected struct PluginConfig");
  }
  // An object without `preload` also yields an empty list; other keys are not looked at.
  if (!settings.contains("preload")) return preload;
  const Json& list = settings.at("preload");
  if (!list.is_array()) {
    return make_error("invalid type: " + std::string(list.type_name()) +
                      ", expected a sequence for key `preload` of struct PluginConfig");
  }
  // The first non-string element rejects the whole list. Duplicate URLs are kept and passed on as
  // given.
  for (const auto& url : list) {
    if (!url.is_string()) {
      return make_error("invalid type: " + std::string(url.type_name()) +
                        ", expected a string for key `preload` of struct PluginConfig");
    }
    preload.push_back(url.get<std::string>());
  }
  return preload;
}

// load, reload or close, from its arguments to its answer, handed to `reply` once.
asio::awaitable<void> answer_command(SqlServiceImpl& sql, const CommandCall& call, Responder reply) {
  const std::string& name = call.command();
  // load and reload share their arguments: `db` is required and `dir` is optional. A missing or
  // mistyped argument is answered without calling the service.
  if (name == "load" || name == "reload") {
    auto db = command_arg<std::string>(call, "db");
    if (!db) co_return reply(std::move(db).take_error());
    auto dir = command_optional_arg<std::string>(call, "dir");
    if (!dir) co_return reply(std::move(dir).take_error());
    auto op = name == "load" ? sql.load(std::move(*db), std::move(*dir)) : sql.reload(std::move(*db), std::move(*dir));
    co_return reply(co_await std::move(op));
  }
  // Only close reaches this point, because dispatch sends no other name to run_command. `db` is
  // optional here, so an empty argument object still closes.
  auto db = command_optional_arg<std::string>(call, "db");
  if (!db) co_return reply(std::move(db).take_error());
  auto op = sql.close(std::move(*db));
  co_return reply(co_await std::move(op));
}

// The task of one call: it answers exactly once, whatever happens inside
// (a second answer is dropped by the call).
asio::awaitable<void> run_command(std::shared_ptr<SqlService> service, CommandCall call) {
  // Shared rather than copied into the reply: a copy would copy the arguments.
  auto shared = std::make_shared<const CommandCall>(std::move(call));
  // The lambda owns a shared_ptr to the call, so the call outlives every copy of `reply`,
  // including one kept by the service after this coroutine ends.
  Responder reply = [shared](Answer answer) { shared->respond(std::move(answer)); };
  try {
    auto op = answer_command(service->impl(), *shared, std::move(reply));
    co_await std::move(op);
  } catch (const std::exception& e) {
    // An exception thrown before or after `reply` answered still produces an error answer.
    shared->respond(make_error(database_io_error_text(e.what())));
  }
}

// The arguments of execute and select, read in the order of the command's table.
Result<Statement> statement_args(const CommandCall& call) {
  // The reads stop at the first bad argument, so a text missing both `query` and `values` reports
  // `query`.
  auto db = command_arg<std::string>(call, "db");
  if (!db) return std::move(db).take_error();
  auto query = command_arg<std::string>(call, "query");
  if (!query) return std::move(query).take_error();
  auto values = command_arg<std::vector<Json>>(call, "values");
  if (!values) return std::move(values).take_error();
  // Every name other than "execute" becomes Select; dispatch only sends execute and select here.
  auto kind = call.command() == "execute" ? Statement::Kind::Execute : Statement::Kind::Select;
  return Statement{kind, std::move(*db), std::move(*query), std::move(*values)};
}

asio::awaitable<void> run_statement(std::shared_ptr<SqlService> service, Statement statement, Responder reply) {
  try {
    // `reply` is passed as an lvalue, so this frame keeps its own copy for the catch below.
    auto op = service->impl().run(std::move(statement), reply);
    co_await std::move(op);
  } catch (const std::exception& e) {
    reply(make_error(database_io_error_text(e.what())));  // dropped if answered already
  }
}

// execute and select: at once when nothing has to wait, else as a task that
// waits its turn.
void start_statement(App& app, std::shared_ptr<SqlService> service, const CommandCall& call) {
  // Argument errors are answered here on the calling thread, and no task is spawned.
  auto statement = statement_args(call);
  if (!statement) return call.respond(std::move(statement).take_error());
  Responder reply = call.responder();
  try {
    // A true result means the statement was run and answered here. A false result leaves the
    // statement unconsumed, so it can still be moved into the task below.
    if (service->impl().run_at_once(*statement, reply)) return;
  } catch (const std::exception& e) {
    return call.respond(make_error(database_io_error_text(e.what())));
  }
  // The task holds the service's shared_ptr, which keeps the service alive until the statement has
  // been answered.
  asio::co_spawn(app.runtime().io(), run_statement(std::move(service), std::move(*statement), std::move(reply)),
                 asio::detached);
}

class SqlPlugin : public Plugin {
 public:
  SqlPlugin(MigrationRegistry migrations, SqlPluginOptions options)
      : Plugin("sql"), migrations_(std::move(migrations)), options_(std::move(options)) {}

  bool dispatch(App& app, const CommandCall& call) override {
    const std::string& name = call.command();
    // Names are compared exactly and case-sensitively. Returning false leaves the call unclaimed.
    if (name != "load" && name != "close" && name != "reload" && name != "select" && name != "execute") return false;
    auto service = app.state<SqlService>();
    // No service is registered when setup failed, so each of the five commands is claimed and
    // failed here.
    if (!service) {
      call.fail("the SQL service is not running");
      return true;
    }
    if (name == "execute" || name == "select") {
      start_statement(app, std::move(service), call);
      return true;
    }
    asio::co_spawn(app.runtime().io(), run_command(std::move(service), call), asio::detached);
    return true;
  }

  Status setup(App& app) override {
    // A bad config fails setup before any directory or file is touched.
    auto preload = decode_plugin_config(app.config().sql_settings);
    if (!preload) return make_error(preload.error());
    // A data_dir hook in the options takes the place of the default directory resolution.
    auto dir = options_.data_dir ? options_.data_dir(app) : init_data_dir(app);
    if (!dir) return make_error(dir.error());

    auto service = std::make_shared<SqlService>(app, options_.pool);
    service->impl().data_dir = options_.data_dir;
    // Blocks the main thread: the databases are open and migrated before any window.
    Status loaded = asio::co_spawn(app.runtime().io(),
                                   service->impl().preload(*preload, *dir, std::move(migrations_)),
                                   asio::use_future)
                        .get();
    if (!loaded.ok()) {
      Error failure = std::move(loaded).take_error();
      // The report is built from the database file's full path and the preload error, and it keeps
      // the error's kind.
      return make_error(database_start_failure(*dir / kDatabaseFile, failure), failure.kind);
    }
    // The service is registered only after every preload succeeded, so after a failed start
    // app.state<SqlService>() stays null.
    app.manage<SqlService>(service);
    return {};
  }

  void run_event(App& app, RunEvent event) override {
    // Only Exit closes the databases. The future's get() holds this thread until close_all has
    // finished on the io context.
    if (event != RunEvent::Exit) return;
    auto service = app.state<SqlService>();
    if (!service) return;
    asio::co_spawn(app.runtime().io(), service->impl().close_all(), asio::use_future).get();
  }

 private:
  MigrationRegistry migrations_;
  SqlPluginOptions options_;
};

}  // namespace

std::unique_ptr<Plugin> make_sql_plugin(MigrationRegistry migrations, SqlPluginOptions options) {
  return std::make_unique<SqlPlugin>(std::move(migrations), std::move(options));
}

}  // namespace pell
