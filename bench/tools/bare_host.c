// A bare WebKitGTK 6.0 host: the yardstick for the app's own figures. One window with one web
// view of the app's size, a "bare" URL scheme that answers each request with the whole file from
// one folder, and a script message handler "bare" whose messages are printed to standard output,
// one per line; the first message ends the program. Except for two kinds of message, used to
// find the engine's floor for a large message: {value: TEXT} is read as UTF-8 (what any host
// must do to keep the text) and dropped; {mark: "begin"} starts, and {mark: "done"} ends, a
// watch of the main loop, whose longest wait past a 2 ms timer's due time is then printed as
// {"stallMs": N} before the program ends; {report: KEY, ...} is printed like any other message,
// and the program goes on (a page that reports several times, such as the drag benchmark's).
//
// A second handler, "bareReply", answers each message, for the page to time round trips: a
// message {keys: N} gets an array of N names of 7 characters ("e000000", "e000001", ...), turned
// into JSON text and then into the page's value at each call, as a host that lists its keys
// must; a message {defer: HOW} is answered true later (see defer_answer): after a durable
// replacement of a file on a worker, with HOW "replace" or "rewrite", as a host that keeps what
// the page sends must (in $XDG_DATA_HOME/bare-replace); any other message gets true at once.
//
//     bare_host FOLDER [PRELOAD]
//
// loads bare://app/index.html from FOLDER. It does nothing else: no menu, no store, no checks.
// The file PRELOAD of FOLDER, if named, is read into memory before the window opens and served
// from there: the least a host can do on its main thread to serve it.
#define _GNU_SOURCE  // renameat2
#include <errno.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <webkit/webkit.h>

static char* root;
static char* preloaded_path;
static GBytes* preloaded;

static void on_request(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  char* path = g_build_filename(root, webkit_uri_scheme_request_get_path(request), NULL);
  if (preloaded && g_str_equal(path, preloaded_path)) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(preloaded);
    char* type = g_content_type_guess(path, NULL, 0, NULL);
    char* mime = g_content_type_get_mime_type(type);
    webkit_uri_scheme_request_finish(request, stream, (gint64)g_bytes_get_size(preloaded), mime);
    g_free(mime);
    g_free(type);
    g_object_unref(stream);
    g_free(path);
    return;
  }
  char* body = NULL;
  gsize length = 0;
  GError* error = NULL;
  if (!g_file_get_contents(path, &body, &length, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    GInputStream* stream = g_memory_input_stream_new_from_data(body, (gssize)length, g_free);
    char* type = g_content_type_guess(path, NULL, 0, NULL);
    char* mime = g_content_type_get_mime_type(type);
    webkit_uri_scheme_request_finish(request, stream, (gint64)length, mime);
    g_free(mime);
    g_free(type);
    g_object_unref(stream);
  }
  g_free(path);
}

static gint64 timer_due;     // when the main loop's timer should fire next, in µs
static gint64 longest_wait;  // since the last {mark: "begin"}, in µs

static gboolean on_timer(gpointer data) {
  (void)data;
  const gint64 now = g_get_monotonic_time();
  if (timer_due && now - timer_due > longest_wait) longest_wait = now - timer_due;
  timer_due = now + 2000;
  return G_SOURCE_CONTINUE;
}

// Whether `value` is an object whose property `name` is a text; that text in `text` if so.
static gboolean text_property(JSCValue* value, const char* name, JSCValue** text) {
  if (!jsc_value_is_object(value) || !jsc_value_object_has_property(value, name)) return FALSE;
  *text = jsc_value_object_get_property(value, name);
  if (jsc_value_is_string(*text)) return TRUE;
  g_object_unref(*text);
  return FALSE;
}

static void on_message(WebKitUserContentManager* manager, JSCValue* value, gpointer app) {
  (void)manager;
  JSCValue* text = NULL;
  if (text_property(value, "value", &text)) {
    g_bytes_unref(jsc_value_to_string_as_bytes(text));
    g_object_unref(text);
    return;
  }
  if (text_property(value, "mark", &text)) {
    char* mark = jsc_value_to_string(text);
    g_object_unref(text);
    const gboolean done = g_str_equal(mark, "done");
    g_free(mark);
    if (!done) {
      longest_wait = 0;
      return;
    }
    g_print("{\"stallMs\": %.1f}\n", (double)longest_wait / 1000);
    g_application_quit(G_APPLICATION(app));
    return;
  }
  const gboolean report = text_property(value, "report", &text);
  if (report) g_object_unref(text);
  char* json = jsc_value_to_json(value, 0);
  g_print("%s\n", json ? json : "null");
  fflush(stdout);
  g_free(json);
  if (!report) g_application_quit(G_APPLICATION(app));
}

// Answers that come later, as a host that does its work away from the message must, on a GIO
// worker, the completion coming on the main loop as GTask delivers it:
// {defer: "worker"} after a worker that does nothing; {defer: "replace"} after a durable
// replacement of a 100-byte file in replace_dir by a new file (new file, write, fsync, close,
// rename, fsync of the folder); {defer: "rewrite"} after the same replacement made over the old
// file that the last one swapped out, as a store that keeps its old files does (open the old
// file, write, sync_file_range, fsync, close, exchange it with the entry, fsync of the folder).
// The page awaits each answer before its next message, so one replacement is made at a time.
enum { DEFER_NOTHING, DEFER_REPLACE, DEFER_REWRITE };
static char* replace_dir;
static int replace_count;

typedef struct {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
} Later;

static void answer_true(gpointer data) {
  Later* later = data;
  JSCValue* answer = jsc_value_new_boolean(later->context, TRUE);
  webkit_script_message_reply_return_value(later->reply, answer);
  g_object_unref(answer);
  webkit_script_message_reply_unref(later->reply);
  g_object_unref(later->context);
  g_free(later);
}

static gboolean sync_folder(void) {
  const int folder = open(replace_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const gboolean ok = folder >= 0 && fsync(folder) == 0;
  if (folder >= 0) close(folder);
  return ok;
}

static gboolean replace_by_new_file(const char* bytes, size_t size) {
  char* temp = g_strdup_printf("%s/.tmp-%d", replace_dir, g_atomic_int_add(&replace_count, 1));
  char* name = g_build_filename(replace_dir, "entry", NULL);
  const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  gboolean ok = fd >= 0 && write(fd, bytes, size) == (ssize_t)size;
  ok = ok && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  ok = ok && rename(temp, name) == 0;
  ok = ok && sync_folder();
  g_free(temp);
  g_free(name);
  return ok;
}

static gboolean replace_over_old_file(const char* bytes, size_t size) {
  char* old = g_build_filename(replace_dir, "old", NULL);
  char* name = g_build_filename(replace_dir, "entry", NULL);
  int fd = open(old, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fd = open(old, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);  // the first time
  gboolean ok = fd >= 0 && write(fd, bytes, size) == (ssize_t)size;
  if (ok) sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ok = ok && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (ok && renameat2(AT_FDCWD, old, AT_FDCWD, name, RENAME_EXCHANGE) != 0) {
    ok = errno == ENOENT && rename(old, name) == 0;  // no entry yet
  }
  ok = ok && sync_folder();
  g_free(old);
  g_free(name);
  return ok;
}

static void replace_on_worker(GTask* task, gpointer source, gpointer data, GCancellable* cancel) {
  (void)source;
  (void)cancel;
  char bytes[100];
  memset(bytes, 'v', sizeof bytes);
  const int how = GPOINTER_TO_INT(data);
  gboolean ok = TRUE;
  if (how == DEFER_REPLACE) ok = replace_by_new_file(bytes, sizeof bytes);
  if (how == DEFER_REWRITE) ok = replace_over_old_file(bytes, sizeof bytes);
  if (!ok) g_printerr("bare_host: replacement failed in %s\n", replace_dir);
  g_task_return_boolean(task, TRUE);
}

static void on_worker_done(GObject* source, GAsyncResult* result, gpointer later) {
  (void)source;
  (void)result;
  answer_true(later);
}

static gboolean defer_answer(JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCValue* how = NULL;
  if (!text_property(value, "defer", &how)) return FALSE;
  char* mode = jsc_value_to_string(how);
  g_object_unref(how);
  Later* later = g_new(Later, 1);
  later->reply = webkit_script_message_reply_ref(reply);
  later->context = g_object_ref(jsc_value_get_context(value));
  GTask* task = g_task_new(NULL, NULL, on_worker_done, later);
  const int kind = g_str_equal(mode, "replace")   ? DEFER_REPLACE
                   : g_str_equal(mode, "rewrite") ? DEFER_REWRITE
                                                  : DEFER_NOTHING;
  g_task_set_task_data(task, GINT_TO_POINTER(kind), NULL);
  g_task_run_in_thread(task, replace_on_worker);
  g_object_unref(task);
  g_free(mode);
  return TRUE;
}

static char** names;  // the names of the last {keys: N}, kept for the next
static guint name_count;

static gboolean on_message_with_reply(WebKitUserContentManager* manager, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data) {
  (void)manager;
  (void)data;
  if (defer_answer(value, reply)) return TRUE;
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* count = NULL;
  if (jsc_value_is_object(value) && jsc_value_object_has_property(value, "keys")) {
    count = jsc_value_object_get_property(value, "keys");
  }
  JSCValue* answer = NULL;
  if (count && jsc_value_is_number(count)) {
    const guint n = (guint)jsc_value_to_int32(count);
    if (n != name_count) {
      g_strfreev(names);
      names = g_new0(char*, n + 1);
      for (guint i = 0; i < n; i++) names[i] = g_strdup_printf("e%06u", i);
      name_count = n;
    }
    GString* json = g_string_sized_new(12 * (gsize)n + 2);
    g_string_append_c(json, '[');
    for (guint i = 0; i < n; i++) {
      if (i) g_string_append_c(json, ',');
      g_string_append_c(json, '"');
      g_string_append(json, names[i]);
      g_string_append_c(json, '"');
    }
    g_string_append_c(json, ']');
    answer = jsc_value_new_from_json(context, json->str);
    g_string_free(json, TRUE);
  } else {
    answer = jsc_value_new_boolean(context, TRUE);
  }
  if (count) g_object_unref(count);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static void on_activate(GtkApplication* app, gpointer data) {
  (void)data;
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", on_request, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "bare");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bare", NULL);
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_message), app);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bareReply",
                                                                         NULL);
  g_signal_connect(content, "script-message-with-reply-received::bareReply",
                   G_CALLBACK(on_message_with_reply), NULL);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, NULL));
  g_object_unref(content);
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1320, 860);
  gtk_window_set_child(GTK_WINDOW(window), view);
  gtk_window_present(GTK_WINDOW(window));
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://app/index.html");
  g_timeout_add(2, on_timer, NULL);
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    g_printerr("usage: bare_host FOLDER [PRELOAD]\n");
    return 2;
  }
  root = g_canonicalize_filename(argv[1], NULL);
  replace_dir = g_build_filename(g_get_user_data_dir(), "bare-replace", NULL);
  g_mkdir_with_parents(replace_dir, 0700);
  if (argc == 3) {
    preloaded_path = g_build_filename(root, argv[2], NULL);
    char* bytes = NULL;
    gsize length = 0;
    if (!g_file_get_contents(preloaded_path, &bytes, &length, NULL)) {
      g_printerr("bare_host: cannot read %s\n", preloaded_path);
      return 2;
    }
    preloaded = g_bytes_new_take(bytes, length);
  }
  GtkApplication* app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
  char* args[] = {argv[0], NULL};
  int status = g_application_run(G_APPLICATION(app), 1, args);
  g_object_unref(app);
  g_free(root);
  return status;
}
