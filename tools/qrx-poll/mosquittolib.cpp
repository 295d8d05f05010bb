#include "tools/qrx-poll/mosquittolib.h"

#include <dlfcn.h>

#include <type_traits>

namespace qrx::poll {

namespace {

struct Loaded {
    MosquittoLib lib;
    void* handle = nullptr;
    decltype(&::mosquitto_lib_cleanup) cleanup = nullptr;
    QString error;

    Loaded() {
        handle = ::dlopen("libmosquitto.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = QStringLiteral("无法加载 MQTT 客户端库 libmosquitto.so.1（Debian 软件包 "
                                   "libmosquitto1）：%1")
                        .arg(QString::fromLocal8Bit(::dlerror()));
            return;
        }
        bool complete = true;
        auto bind = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                ::dlsym(handle, name));
            complete = complete && function;
        };
        decltype(&::mosquitto_lib_init) init = nullptr;
        bind(init, "mosquitto_lib_init");
        bind(cleanup, "mosquitto_lib_cleanup");
        bind(lib.create, "mosquitto_new");
        bind(lib.destroy, "mosquitto_destroy");
        bind(lib.willSet, "mosquitto_will_set");
        bind(lib.onConnect, "mosquitto_connect_callback_set");
        bind(lib.onDisconnect, "mosquitto_disconnect_callback_set");
        bind(lib.onPublish, "mosquitto_publish_callback_set");
        bind(lib.connectAsync, "mosquitto_connect_async");
        bind(lib.socket, "mosquitto_socket");
        bind(lib.loopRead, "mosquitto_loop_read");
        bind(lib.loopWrite, "mosquitto_loop_write");
        bind(lib.loopMisc, "mosquitto_loop_misc");
        bind(lib.wantWrite, "mosquitto_want_write");
        bind(lib.publish, "mosquitto_publish");
        bind(lib.disconnect, "mosquitto_disconnect");
        bind(lib.strerror, "mosquitto_strerror");
        bind(lib.connackString, "mosquitto_connack_string");
        if (!complete) {
            error = QStringLiteral("MQTT 客户端库 libmosquitto.so.1 缺少所需的函数");
            cleanup = nullptr;
            return;
        }
        init();
    }
    ~Loaded() {
        if (cleanup)
            cleanup(); // the library itself stays loaded until the program ends
    }
};

} // namespace

const MosquittoLib* MosquittoLib::load(QString* error) {
    static Loaded loaded;
    if (!loaded.error.isEmpty()) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    return &loaded.lib;
}

} // namespace qrx::poll
