// web/web_server.cpp — the HTTP library's event threads in front of a pool
// of workers that answer through the site.
//
// A request goes: the event threads read its line and headers (the URI
// logger makes its Exchange); the handler refuses at once what is not a GET
// or HEAD, and a body over SERVER_BODY_BYTES or of unknown length, before
// any of the body is read; a small body is read and dropped; then the
// connection is suspended and the exchange queued.  A worker makes the
// answer and resumes the connection; the handler, called again, hands the
// answer to the library, which writes it without blocking.
#include "web/web_server.h"

#include "support/error.h"
#include "web/web_json.h"

#include <microhttpd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fyndo {

namespace {

enum class Phase { headers, body, working, answered };

// One request, from its URI to its answer.
struct Exchange {
    std::string target;  // the request target as sent: path and query string
    MHD_Connection* connection = nullptr;
    Phase phase = Phase::headers;
    WebResponse response;
};

void free_string(void* text) { delete static_cast<std::string*>(text); }

MHD_Result send(MHD_Connection* connection, WebResponse answered, bool close = false) {
    auto* body = new std::string(std::move(answered.body));
    MHD_Response* response =
        MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(), &free_string, body);
    if (!response) {
        delete body;
        return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type", answered.content_type.c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : answered.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    if (close) MHD_add_response_header(response, "Connection", "close");
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answered.status), response);
    MHD_destroy_response(response);
    return queued;
}

WebResponse text_answer(int status, const char* text) { return WebResponse{status, "text/plain; charset=utf-8", text, {}}; }

bool is_method(const char* method, const char* name) { return std::strcmp(method, name) == 0; }

// The value of a Content-Length header, -1 when it is no number that fits.
long long content_length(const char* text) {
    if (!text || !*text) return -1;
    long long value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9' || value > (1LL << 50)) return -1;
        value = value * 10 + (*c - '0');
    }
    return value;
}

}  // namespace

struct WebServer::Impl {
    Impl(const Settings& settings, SiteSetup setup) : site(settings, with_helpers(std::move(setup))) {}
    static SiteSetup with_helpers(SiteSetup setup) {
        setup.excerpt_helpers = SERVER_EXCERPT_HELPERS;
        return setup;
    }
    ~Impl() {
        if (listen_fd >= 0) ::close(listen_fd);
    }

    WebSite site;
    int listen_fd = -1;

    std::mutex mutex;
    std::condition_variable work_ready, stopped_cv;
    std::deque<Exchange*> queue;
    bool stopping = false;
    bool stop_asked = false;
    std::vector<std::thread> workers;

    // Suspends the exchange's connection and queues it; false (nothing
    // suspended) when the queue is full or the server is stopping.
    bool enqueue(Exchange* exchange) {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping || queue.size() >= SERVER_QUEUE_LIMIT) return false;
        exchange->phase = Phase::working;
        MHD_suspend_connection(exchange->connection);
        queue.push_back(exchange);
        work_ready.notify_one();
        return true;
    }

    void work() {
        for (;;) {
            Exchange* exchange = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                work_ready.wait(lock, [this] { return stopping || !queue.empty(); });
                if (queue.empty()) return;
                exchange = queue.front();
                queue.pop_front();
            }
            try {
                exchange->response = site.answer_target(exchange->target);
            } catch (...) {
                exchange->response = WebResponse{500, "application/json; charset=utf-8",
                                                 error_json(WebError(500, "internal", "The server failed to answer.")),
                                                 {}};
            }
            exchange->phase = Phase::answered;
            MHD_resume_connection(exchange->connection);
        }
    }

    MHD_Result handle(MHD_Connection* connection, const char* method, std::size_t* upload_size, Exchange* exchange) {
        switch (exchange->phase) {
        case Phase::headers: {
            exchange->phase = Phase::body;
            exchange->connection = connection;
            // Answered before the body is read: the library reads no more of
            // this request and closes the connection after the answer.
            if (!is_method(method, "GET") && !is_method(method, "HEAD")) return send(connection, method_not_allowed(), true);
            const char* chunked = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Transfer-Encoding");
            const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
            if (chunked || (length && (content_length(length) < 0 || content_length(length) > SERVER_BODY_BYTES)))
                return send(connection, text_answer(413, "A request body is not accepted.\n"), true);
            return MHD_YES;
        }
        case Phase::body:
            if (*upload_size != 0) {
                *upload_size = 0;  // a small body, dropped
                return MHD_YES;
            }
            if (enqueue(exchange)) return MHD_YES;
            return send(connection, text_answer(503, "The server is busy; try again.\n"), true);
        case Phase::working: return MHD_YES;  // not called while suspended
        case Phase::answered: return send(connection, std::move(exchange->response));
        }
        return MHD_NO;
    }

    static void* start_exchange(void*, const char* uri, MHD_Connection*) {
        auto* exchange = new Exchange;
        exchange->target = uri ? uri : "";
        return exchange;
    }
    static MHD_Result on_request(void* self, MHD_Connection* connection, const char*, const char* method,
                                 const char*, const char*, std::size_t* upload_size, void** state) {
        auto* exchange = static_cast<Exchange*>(*state);
        if (!exchange) return MHD_NO;
        return static_cast<Impl*>(self)->handle(connection, method, upload_size, exchange);
    }
    static void end_exchange(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
        delete static_cast<Exchange*>(*state);
        *state = nullptr;
    }
    static void set_no_delay(void*, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
        if (code != MHD_CONNECTION_NOTIFY_STARTED) return;
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const int on = 1;
        if (info) ::setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
};

WebServer::WebServer(const Settings& settings, SiteSetup setup) : impl_(new Impl(settings, std::move(setup))) {}

// Defined here because deleting the Impl needs its full type, which the header only declares.
WebServer::~WebServer() = default;

const WebSite& WebServer::site() const { return impl_->site; }

int WebServer::bind(const std::string& host, int port) {
    const std::string where = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        fatal_error("Could not listen on " + where + ".");
    int fd = -1;
    for (addrinfo* address = found; address && fd < 0; address = address->ai_next) {
        fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, address->ai_addr, address->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) fatal_error("Could not listen on " + where + ".");
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    impl_->listen_fd = fd;
    if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

void WebServer::run() {
    Impl& impl = *impl_;
    if (impl.listen_fd < 0) fatal_error("The server has no address to listen on.");
    for (std::size_t i = 0; i < SERVER_WORKERS; ++i) impl.workers.emplace_back([&impl] { impl.work(); });
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
        &Impl::on_request, &impl, MHD_OPTION_LISTEN_SOCKET, impl.listen_fd, MHD_OPTION_THREAD_POOL_SIZE,
        static_cast<unsigned>(SERVER_EVENT_THREADS), MHD_OPTION_CONNECTION_TIMEOUT, SERVER_IDLE_TIMEOUT_SECONDS,
        MHD_OPTION_CONNECTION_LIMIT, SERVER_CONNECTION_LIMIT, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        static_cast<std::size_t>(SERVER_HEAD_BYTES), MHD_OPTION_URI_LOG_CALLBACK, &Impl::start_exchange, nullptr,
        MHD_OPTION_NOTIFY_COMPLETED, &Impl::end_exchange, nullptr, MHD_OPTION_NOTIFY_CONNECTION, &Impl::set_no_delay,
        nullptr, MHD_OPTION_END);
    if (daemon) {
        std::unique_lock<std::mutex> lock(impl.mutex);
        impl.stopped_cv.wait(lock, [&impl] { return impl.stop_asked; });
    }
    // No new connection; the queued requests are answered; then the
    // library ends its threads and closes what is still open.
    const MHD_socket listening = daemon ? MHD_quiesce_daemon(daemon) : MHD_INVALID_SOCKET;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        impl.stopping = true;
        impl.work_ready.notify_all();
    }
    for (std::thread& worker : impl.workers) worker.join();
    impl.workers.clear();
    if (daemon) MHD_stop_daemon(daemon);
    if (listening != MHD_INVALID_SOCKET || !daemon) {
        ::close(impl.listen_fd);
        impl.listen_fd = -1;
    }
    if (!daemon) fatal_error("The server could not start its threads.");
}

void WebServer::stop() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stop_asked = true;
    impl_->stopped_cv.notify_all();
}

}  // namespace fyndo
