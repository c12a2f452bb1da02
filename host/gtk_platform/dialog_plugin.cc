/*
 * Answers the dialog commands by opening a GTK dialog and replying later from its response signal.
 * Before showing, each dialog gets a heap PendingDialog holding the call. The response handler
 * takes it into a unique_ptr, answers the call once, and releases the dialog. The multiple field
 * means one path versus a list for file dialogs, and a boolean versus null answer for message
 * dialogs.
 */
#include "dialog_plugin.h"

#include <gtk/gtk.h>

#include "host/core/app.h"

namespace pell {
namespace {

// For message dialogs, multiple is set from question, so it means "answer with true or false".
struct PendingDialog {
  CommandCall call;
  bool multiple = false;
};

// Single mode gives null when no file is chosen. Multiple mode always gives an array, empty if
// nothing was picked. Each name is copied into the Json before it is freed.
Json chosen_paths(GtkFileChooser* chooser, bool multiple) {
  if (!multiple) {
    char* name = gtk_file_chooser_get_filename(chooser);
    if (name == nullptr) return nullptr;
    Json path = name;
    g_free(name);
    return path;
  }
  Json paths = Json::array();
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* it = names; it != nullptr; it = it->next) {
    paths.push_back(static_cast<char*>(it->data));
    g_free(it->data);
  }
  g_slist_free(names);
  return paths;
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Owning the pending state here frees it on return from either branch.
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  // Any response other than accept, such as cancel or closing the dialog, answers null.
  if (response == GTK_RESPONSE_ACCEPT) {
    pending->call.ok(chosen_paths(GTK_FILE_CHOOSER(dialog), pending->multiple));
  } else {
    pending->call.ok(nullptr);
  }
  // Drops the reference that gtk_file_chooser_native_new handed out.
  g_object_unref(dialog);
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  // OK and Yes both count as yes; every other response counts as no.
  bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
  // Only ask and confirm answer a boolean; message answers null whichever way it was closed.
  if (pending->multiple) {
    pending->call.ok(yes);
  } else {
    pending->call.ok(nullptr);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Gives an empty string when options is not an object, the key is missing, or the value is not a
// string. Callers treat empty as unset.
std::string text_option(const Json& options, const char* key) {
  return options.is_object() && options.contains(key) && options[key].is_string() ? options[key].get<std::string>()
                                                                                   : std::string();
}

// Only a real JSON true counts; the string "true" is false.
bool flag_option(const Json& options, const char* key) {
  return options.is_object() && options.contains(key) && options[key].is_boolean() && options[key].get<bool>();
}

class DialogPlugin : public Plugin {
 public:
  DialogPlugin() : Plugin("dialog") {}

  // Commands other than these five are left unanswered, and the false return reports that.
  bool dispatch(App&, const CommandCall& call) override {
    const std::string& c = call.command();
    if (c == "open" || c == "save") {
      file_dialog(call, c == "save");
    } else if (c == "message" || c == "ask" || c == "confirm") {
      message_dialog(call, c != "message");
    } else {
      return false;
    }
    return true;
  }

 private:
  static void file_dialog(const CommandCall& call, bool save) {
    // options may be left out, which acts as an empty object; a present but unreadable value fails
    // the call.
    auto options = command_optional_arg<Json>(call, "options");
    if (!options) return call.fail(options.error());
    Json opts = options->value_or(Json::object());
    // A save dialog ignores directory and multiple.
    bool directory = !save && flag_option(opts, "directory");
    bool multiple = !save && flag_option(opts, "multiple");
    std::string title = text_option(opts, "title");
    GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    // An empty title is passed as null, and no parent window is given.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), nullptr,
                                                               action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    std::string default_path = text_option(opts, "defaultPath");
    // An existing directory becomes the starting folder. Otherwise save takes the text as the
    // suggested name, for example "notes.txt", and open preselects it as a file.
    if (!default_path.empty()) {
      if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
      } else if (save) {
        gtk_file_chooser_set_current_name(chooser, default_path.c_str());
      } else {
        gtk_file_chooser_set_filename(chooser, default_path.c_str());
      }
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The handler owns this from here and frees it when the response arrives.
    auto* pending = new PendingDialog{call, multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  static void message_dialog(const CommandCall& call, bool question) {
    auto message = command_arg<std::string>(call, "message");
    if (!message) return call.fail(message.error());
    auto title = command_optional_arg<std::string>(call, "title");
    if (!title) return call.fail(title.error());
    // The message goes through "%s", so a "%" in the text is never read as a format directive.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL,
                                               question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_OTHER,
                                               question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                               message->c_str());
    if (title->has_value()) gtk_window_set_title(GTK_WINDOW(dialog), (*title)->c_str());
    // question is true for ask and confirm, which makes the handler answer a boolean.
    auto* pending = new PendingDialog{call, question};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
    gtk_widget_show_all(dialog);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace pell
