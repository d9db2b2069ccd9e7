/*
 * Implements the window shell with GTK and WebKit, keeping one record per open window in a map
 * keyed by label. Calls from worker threads are queued to the main thread and wait there for their
 * result, so that the map and the widgets are touched by one thread. A window's signals lead back
 * here: navigations are put to its handler, and destruction removes the record, informs the hook
 * and ends the main loop after the last window. At least one window has to be built before the
 * loop is started. skript_auswerten stands apart, as it does no queuing and turns the event loop
 * itself.
 */
#include "app/gtk_schale.hpp"

#include <future>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zuq::app {

// Created in fenster_bauen and passed to the signal handlers as their data; the map only points to
// it, and the "destroy" handler deletes it.
struct GtkFensterschale::Fenster {
    GtkFensterschale *schale;
    std::string label;
    GtkWidget *fenster;
    WebKitWebView *web;
    std::function<bool(const std::string &)> navigation;
};

namespace {

// One call on its way to the main thread. std::function needs a copyable callable, so whatever a
// queued lambda captures has to be copyable too.
template <class R> struct Auftrag {
    std::function<R()> arbeit;
    std::promise<R> ergebnis;
};

template <class R> gboolean auftrag_ausfuehren(gpointer daten) {
    auto *a = static_cast<Auftrag<R> *>(daten);
    if constexpr (std::is_void_v<R>) {
        a->arbeit();
        a->ergebnis.set_value();
    } else {
        a->ergebnis.set_value(a->arbeit());
    }
    // The job was allocated in im_hauptthread and ends here. The waiting future stays valid,
    // because it shares the result independently of the promise.
    delete a;
    return G_SOURCE_REMOVE;
}

gboolean bei_entscheidung(WebKitWebView *, WebKitPolicyDecision *entscheidung, WebKitPolicyDecisionType art,
                          gpointer daten) {
    auto *f = static_cast<GtkFensterschale::Fenster *>(daten);
    if (!f->navigation)
        return FALSE;
    // Other decisions, such as those about a response, keep WebKit's default handling. FALSE means
    // "not handled here", so an allowed navigation also returns FALSE.
    if (art != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && art != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto *aktion =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(entscheidung));
    const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(aktion));
    if (!uri)
        return FALSE;
    if (f->navigation(uri))
        return FALSE;
    // Cancelling takes both: ignore drops the navigation, and TRUE keeps further handlers from
    // deciding it again.
    webkit_policy_decision_ignore(entscheidung);
    return TRUE;
}

} // namespace

std::shared_ptr<GtkFensterschale> GtkFensterschale::anlegen() {
    // Unlike gtk_init, this reports a missing display instead of ending the program.
    if (!gtk_init_check(nullptr, nullptr))
        return nullptr;
    std::shared_ptr<GtkFensterschale> schale(new GtkFensterschale());
    // The calling thread becomes the main thread for good, so it has to be the one that later
    // calls ausfuehren.
    schale->hauptthread_ = std::this_thread::get_id();
    return schale;
}

GtkFensterschale::~GtkFensterschale() {
    // Windows still open keep no pointer back to a destroyed shell.
    for (auto &[label, f] : fenster_)
        f->navigation = nullptr;
}

template <class F> auto GtkFensterschale::im_hauptthread(F f) -> decltype(f()) {
    using R = decltype(f());
    // Queuing from the main thread would make it wait for itself. Any other caller blocks until
    // the loop has run the job, which is why lambdas may capture its locals by reference, and why
    // it must not hold a lock that the main thread needs.
    if (std::this_thread::get_id() == hauptthread_)
        return f();
    // Queued as an idle source of the default context: unlike a direct call, this never runs GTK on the
    // calling thread, even when the main loop is between two iterations.
    auto *a = new Auftrag<R>{std::move(f), {}};
    // The future has to be taken before queuing, since the main thread may run and delete the job
    // at once.
    auto zukunft = a->ergebnis.get_future();
    g_idle_add_full(G_PRIORITY_DEFAULT, auftrag_ausfuehren<R>, a, nullptr);
    return zukunft.get();
}

void GtkFensterschale::ereignis_hook_setzen(std::function<void(const std::string &, Fensterereignis)> hook) {
    hook_ = std::move(hook);
}

void GtkFensterschale::ausfuehren() {
    // Without a window nothing would ever call gtk_main_quit, so the loop is not started.
    if (fenster_.empty())
        return;
    schleife_laeuft_ = true;
    gtk_main();
    schleife_laeuft_ = false;
}

void GtkFensterschale::zerstoert(Fenster *f) {
    // The label leaves the map before the hook runs, so the hook finds the window already gone.
    // The record itself is still valid, as it is deleted after this returns.
    fenster_.erase(f->label);
    if (hook_)
        hook_(f->label, Fensterereignis::Zerstoert);
    // Tested after the hook, which may have changed the set of windows. The flag keeps
    // gtk_main_quit from being called when no loop is running.
    if (fenster_.empty() && schleife_laeuft_)
        gtk_main_quit();
}

std::expected<void, std::string> GtkFensterschale::fenster_bauen(Fenstereinstellungen e) {
    return im_hauptthread([this, e = std::move(e)]() mutable -> std::expected<void, std::string> {
        // An existing label wins: the window is raised and the new settings, its address included,
        // are ignored.
        if (auto vorhanden = fenster_.find(e.label); vorhanden != fenster_.end()) {
            gtk_window_present(GTK_WINDOW(vorhanden->second->fenster));
            return {};
        }
        // The record comes before the widgets because both signal handlers receive its address.
        auto *f = new Fenster{this, e.label, nullptr, nullptr, std::move(e.navigation)};
        auto *inhalte = webkit_user_content_manager_new();
        if (e.init_skript) {
            // The script goes into the top frame only, not into embedded frames; the two null
            // lists mean that no address is singled out or left out.
            auto *skript = webkit_user_script_new(e.init_skript->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(inhalte, skript);
            webkit_user_script_unref(skript);
        }
        f->web = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(inhalte));
        // The web view holds its own reference to the manager, so the one from its creation is
        // given back.
        g_object_unref(inhalte);
        f->fenster = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(f->fenster), e.titel.c_str());
        gtk_window_set_default_size(GTK_WINDOW(f->fenster), e.breite, e.hoehe);
        // The minimum is the web view's, so it bounds the inner area, not the frame.
        gtk_widget_set_size_request(GTK_WIDGET(f->web), e.min_breite, e.min_hoehe);
        gtk_container_add(GTK_CONTAINER(f->fenster), GTK_WIDGET(f->web));
        g_signal_connect(f->web, "decide-policy", G_CALLBACK(bei_entscheidung), f);
        g_signal_connect(f->fenster, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer daten) {
                             auto *fenster = static_cast<Fenster *>(daten);
                             fenster->schale->zerstoert(fenster);
                             delete fenster;
                         }),
                         f);
        // Handlers are connected and the window is registered before loading starts, so the very
        // first navigation is already put to the handler.
        fenster_[f->label] = f;
        // A page given as html takes precedence over url.
        if (e.html) {
            webkit_web_view_load_html(f->web, e.html->c_str(), nullptr);
        } else {
            webkit_web_view_load_uri(f->web, e.url.c_str());
        }
        gtk_widget_show_all(f->fenster);
        return {};
    });
}

bool GtkFensterschale::skript_ausfuehren(const std::string &label, const std::string &skript) {
    return im_hauptthread([&]() {
        auto it = fenster_.find(label);
        if (it == fenster_.end())
            return false;
        // The length -1 says that the script ends at its NUL. Without a callback a script error
        // goes unnoticed; true means only that the script was handed over.
        webkit_web_view_evaluate_javascript(it->second->web, skript.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
        return true;
    });
}

bool GtkFensterschale::html_zeigen(const std::string &label, const std::string &html) {
    return im_hauptthread([&]() {
        auto it = fenster_.find(label);
        if (it == fenster_.end())
            return false;
        webkit_web_view_load_html(it->second->web, html.c_str(), nullptr);
        return true;
    });
}

bool GtkFensterschale::zeigen_und_fokussieren(const std::string &label) {
    return im_hauptthread([&]() {
        auto it = fenster_.find(label);
        if (it == fenster_.end())
            return false;
        gtk_widget_show(it->second->fenster);
        gtk_window_present(GTK_WINDOW(it->second->fenster));
        return true;
    });
}

bool GtkFensterschale::schliessen(const std::string &label) {
    return im_hauptthread([&]() {
        auto it = fenster_.find(label);
        if (it == fenster_.end())
            return false;
        // This only asks the window to close. The record goes when "destroy" arrives, so the label
        // may still be found right after true is returned.
        gtk_window_close(GTK_WINDOW(it->second->fenster));
        return true;
    });
}

std::expected<bool, std::string> GtkFensterschale::druckdialog_oeffnen(const std::string &label) {
    return im_hauptthread([&]() -> std::expected<bool, std::string> {
        auto it = fenster_.find(label);
        if (it == fenster_.end())
            return false;
        auto *druck = webkit_print_operation_new(it->second->web);
        std::string fehler;
        g_signal_connect(druck, "failed", G_CALLBACK(+[](WebKitPrintOperation *, GError *e, gpointer daten) {
                             *static_cast<std::string *>(daten) = e ? e->message : "unbekannter Fehler";
                         }),
                         &fehler);
        // Returns once the dialog is closed. Its answer is not examined, so cancelling also ends
        // in true.
        webkit_print_operation_run_dialog(druck, GTK_WINDOW(it->second->fenster));
        // The handler writes to a local string, so it has to be cut off before this function
        // returns, in case the print operation lives on.
        g_signal_handlers_disconnect_by_data(druck, &fehler);
        g_object_unref(druck);
        if (!fehler.empty())
            return std::unexpected(fehler);
        return true;
    });
}

std::optional<std::string> GtkFensterschale::titel(const std::string &label) {
    return im_hauptthread([&]() -> std::optional<std::string> {
        auto it = fenster_.find(label);
        if (it == fenster_.end())
            return std::nullopt;
        // The text belongs to the window, so it is copied while still on the main thread.
        return std::string(gtk_window_get_title(GTK_WINDOW(it->second->fenster)));
    });
}

bool GtkFensterschale::vorhanden(const std::string &label) {
    return im_hauptthread([&]() { return fenster_.contains(label); });
}

// Call it on the main thread, as it reads the map and drives the default context directly. The
// answer is the script's value as JSON text; a missing window, a script error and a passed
// deadline all give none.
std::optional<std::string> GtkFensterschale::skript_auswerten(const std::string &label, const std::string &skript,
                                                              std::chrono::milliseconds frist) {
    auto it = fenster_.find(label);
    if (it == fenster_.end())
        return std::nullopt;
    struct Warten {
        bool fertig = false;
        std::optional<std::string> wert;
    };
    // Allocated on the heap because the callback may arrive after the deadline, when this stack
    // frame no longer exists.
    auto *w = new Warten;
    webkit_web_view_evaluate_javascript(
        it->second->web, skript.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject *quelle, GAsyncResult *ergebnis, gpointer daten) {
            auto *w = static_cast<Warten *>(daten);
            GError *fehler = nullptr;
            JSCValue *wert = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(quelle), ergebnis, &fehler);
            if (wert) {
                char *json = jsc_value_to_json(wert, 0);
                // A value without a JSON form, such as undefined, yields a null pointer and is
                // reported as the text "undefined".
                w->wert = json ? std::string(json) : std::string("undefined");
                g_free(json);
                g_object_unref(wert);
            }
            if (fehler)
                g_error_free(fehler);
            w->fertig = true;
        },
        w);
    auto ende = std::chrono::steady_clock::now() + frist;
    while (!w->fertig && std::chrono::steady_clock::now() < ende) {
        // The iteration does not block, so the deadline is still checked when no event comes; the
        // short sleep keeps the wait from using a whole processor.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!w->fertig)
        return std::nullopt; // the callback still owns `w` and frees nothing: a bounded leak in a check
    auto wert = w->wert;
    delete w;
    return wert;
}

} // namespace zuq::app
