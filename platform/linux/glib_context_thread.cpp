#include "glib_context_thread.h"

#include <memory>
#include <utility>

namespace platform::detail {
namespace {

using Work = std::function<void()>;

gboolean runOnce(gpointer data) {
    (*static_cast<Work*>(data))();
    return G_SOURCE_REMOVE;
}

void deleteWork(gpointer data) { delete static_cast<Work*>(data); }

}  // namespace

GlibContextThread::GlibContextThread()
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this] {
        // Asynchronous GIO calls made here report back to this context.
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

GlibContextThread::~GlibContextThread() {
    post([this] { g_main_loop_quit(loop_); });
    thread_.join();
    g_main_loop_unref(loop_);
    // Sources still attached go with the context, and their work with them.
    g_main_context_unref(context_);
}

void GlibContextThread::post(std::function<void()> work) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runOnce, new Work(std::move(work)), deleteWork);
    g_source_attach(source, context_);
    g_source_unref(source);
}

}  // namespace platform::detail
