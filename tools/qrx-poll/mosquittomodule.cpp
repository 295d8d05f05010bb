// The MQTT client module: libmosquitto's functions for qrx-poll, which loads
// this module only when it publishes (libmosquitto brings OpenSSL with it).
// Linking libmosquitto here, rather than opening it by name, lets the
// package's dependencies be worked out from what its files link.
#include "tools/qrx-poll/mosquittolib.h"

extern "C" __attribute__((visibility("default"))) const qrx::poll::MosquittoLib*
qrx_mosquitto_functions() {
    static const qrx::poll::MosquittoLib lib = [] {
        qrx::poll::MosquittoLib l;
        l.init = &::mosquitto_lib_init;
        l.cleanup = &::mosquitto_lib_cleanup;
        l.create = &::mosquitto_new;
        l.destroy = &::mosquitto_destroy;
        l.willSet = &::mosquitto_will_set;
        l.onConnect = &::mosquitto_connect_callback_set;
        l.onDisconnect = &::mosquitto_disconnect_callback_set;
        l.onPublish = &::mosquitto_publish_callback_set;
        l.connectAsync = &::mosquitto_connect_async;
        l.socket = &::mosquitto_socket;
        l.loopRead = &::mosquitto_loop_read;
        l.loopWrite = &::mosquitto_loop_write;
        l.loopMisc = &::mosquitto_loop_misc;
        l.wantWrite = &::mosquitto_want_write;
        l.publish = &::mosquitto_publish;
        l.disconnect = &::mosquitto_disconnect;
        l.strerror = &::mosquitto_strerror;
        l.connackString = &::mosquitto_connack_string;
        l.usernamePwSet = &::mosquitto_username_pw_set;
        l.tlsSet = &::mosquitto_tls_set;
        l.tlsOptsSet = &::mosquitto_tls_opts_set;
        l.tlsInsecureSet = &::mosquitto_tls_insecure_set;
        l.intOption = &::mosquitto_int_option;
        l.onLog = &::mosquitto_log_callback_set;
        l.subscribe = &::mosquitto_subscribe;
        l.onMessage = &::mosquitto_message_callback_set;
        l.subscribeV5 = &::mosquitto_subscribe_v5;
        return l;
    }();
    return &lib;
}
