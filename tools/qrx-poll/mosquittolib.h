#pragma once

#include <QString>

#include <mosquitto.h>

namespace qrx::poll {

// libmosquitto, loaded the first time a publisher needs it rather than when
// the program starts: it brings OpenSSL with it, well over a megabyte of
// resident memory that a poller which does not publish has no use for. The
// functions come from qrx-poll's MQTT module (mosquittomodule.cpp), found
// beside the program or in its library folder.
struct MosquittoLib {
    decltype(&::mosquitto_lib_init) init = nullptr;
    decltype(&::mosquitto_lib_cleanup) cleanup = nullptr;
    decltype(&::mosquitto_new) create = nullptr;
    decltype(&::mosquitto_destroy) destroy = nullptr;
    decltype(&::mosquitto_will_set) willSet = nullptr;
    decltype(&::mosquitto_connect_callback_set) onConnect = nullptr;
    decltype(&::mosquitto_disconnect_callback_set) onDisconnect = nullptr;
    decltype(&::mosquitto_publish_callback_set) onPublish = nullptr;
    decltype(&::mosquitto_connect_async) connectAsync = nullptr;
    decltype(&::mosquitto_socket) socket = nullptr;
    decltype(&::mosquitto_loop_read) loopRead = nullptr;
    decltype(&::mosquitto_loop_write) loopWrite = nullptr;
    decltype(&::mosquitto_loop_misc) loopMisc = nullptr;
    decltype(&::mosquitto_want_write) wantWrite = nullptr;
    decltype(&::mosquitto_publish) publish = nullptr;
    decltype(&::mosquitto_disconnect) disconnect = nullptr;
    decltype(&::mosquitto_strerror) strerror = nullptr;
    decltype(&::mosquitto_connack_string) connackString = nullptr;
    // Credentials and TLS.
    decltype(&::mosquitto_username_pw_set) usernamePwSet = nullptr;
    decltype(&::mosquitto_tls_set) tlsSet = nullptr;
    decltype(&::mosquitto_tls_opts_set) tlsOptsSet = nullptr;
    decltype(&::mosquitto_tls_insecure_set) tlsInsecureSet = nullptr;
    decltype(&::mosquitto_int_option) intOption = nullptr;
    decltype(&::mosquitto_log_callback_set) onLog = nullptr;
    // Subscribing (the discovery's birth messages).
    decltype(&::mosquitto_subscribe) subscribe = nullptr;
    decltype(&::mosquitto_message_callback_set) onMessage = nullptr;
    // MQTT 5 subscriptions with options (the command topics).
    decltype(&::mosquitto_subscribe_v5) subscribeV5 = nullptr;

    // The library, set up for the program; null with `error` set when it
    // cannot be loaded.
    static const MosquittoLib* load(QString* error = nullptr);
};

} // namespace qrx::poll
