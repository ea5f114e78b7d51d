#include "platform/MqttConnection.h"

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

namespace {

void InitLibraryOnce() {
  static const int initialised = [] { return mosquitto_lib_init(); }();
  (void)initialised;
}

// The library's reason for |rc|, with the system's words for system errors.
std::string Describe(int rc, int savedErrno) {
  if (rc == MOSQ_ERR_ERRNO)
    return std::strerror(savedErrno);
  return mosquitto_strerror(rc);
}

// CONNACK codes that refuse the protocol version: MQTT 3.1.1's 1, and the
// library's own report of a 3.1.1 broker's answer to an MQTT 5 CONNECT.
bool RefusesVersion(int connackCode) {
  return connackCode == 1 || connackCode == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION;
}

MqttEnd Classify(int rc, int connackCode) {
  // A refusal in the CONNACK: MQTT 3.1.1's 4 and 5 and MQTT 5's
  // counterparts say bad user name or password, or not authorised.
  switch (connackCode) {
  case 4:
  case 5:
  case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
  case MQTT_RC_NOT_AUTHORIZED:
    return MqttEnd::AuthRefused;
  default:
    break;
  }
  switch (rc) {
  case MOSQ_ERR_AUTH:
    return MqttEnd::AuthRefused;
  case MOSQ_ERR_TLS:
  case MOSQ_ERR_TLS_HANDSHAKE:
    return MqttEnd::Tls;
  case MOSQ_ERR_ERRNO:
  case MOSQ_ERR_CONN_LOST:
  case MOSQ_ERR_NO_CONN:
  case MOSQ_ERR_KEEPALIVE:
  case MOSQ_ERR_EAI:
  case MOSQ_ERR_UNKNOWN:
    return MqttEnd::Network;
  default:
    return MqttEnd::Other;
  }
}

} // namespace

// What the helper thread of a connection attempt shares with the owner.
// The mosquitto object lives as long as either of them needs it, so an
// owner that goes away during a slow name lookup leaves nothing dangling.
struct MqttCore {
  std::mutex mutex;
  MqttConnection::Impl* owner = nullptr; // null once the owner is gone
  mosquitto* mosq = nullptr;
  ~MqttCore() {
    if (mosq)
      mosquitto_destroy(mosq);
  }
};

struct MqttConnection::Impl {
  enum class State { Idle, Starting, Handshaking, Connected };

  MqttConnectionOptions options;
  Callbacks callbacks;
  std::shared_ptr<MqttCore> core;
  std::unique_ptr<QObject> context = std::make_unique<QObject>();
  QSocketNotifier* reader = nullptr;
  QSocketNotifier* writer = nullptr;
  QTimer misc; // the library's keep-alive and retries, while connected
  State state = State::Idle;
  int connackCode = -1;
  bool connackArrived = false;
  bool setupFailed = false;
  bool used = false; // the client object has been through an attempt
  // MQTT 5 first, for the message expiry of the state; a broker that
  // refuses it gets MQTT 3.1.1 from then on.
  bool mqtt5 = true;

  Impl(MqttConnectionOptions o, Callbacks c) : options(std::move(o)), callbacks(std::move(c)) {
    misc.setTimerType(Qt::CoarseTimer);
    QObject::connect(&misc, &QTimer::timeout, &misc, [this] { Step(mosquitto_loop_misc); });
    InitLibraryOnce();
    setupFailed = !Prepare();
  }

  // A fresh client object for every attempt: after a failed TLS handshake
  // the library refuses to reuse its object, and nothing of a dead
  // connection is worth keeping.
  bool Prepare() {
    if (core) {
      std::lock_guard<std::mutex> lock(core->mutex);
      core->owner = nullptr;
    }
    core = std::make_shared<MqttCore>();
    // A client ID of the library's choosing (random): two receivers on one
    // broker must not throw each other out.
    core->mosq = mosquitto_new(nullptr, true, core.get());
    if (!core->mosq)
      return false;
    mosquitto_connect_callback_set(core->mosq, [](mosquitto*, void* data, int code) {
      auto* c = static_cast<MqttCore*>(data);
      if (c->owner) {
        c->owner->connackArrived = true;
        c->owner->connackCode = code;
      }
    });
    if (mqtt5 && mosquitto_int_option(core->mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5) != MOSQ_ERR_SUCCESS)
      mqtt5 = false;
    if (!options.willTopic.empty())
      mosquitto_will_set(core->mosq, options.willTopic.c_str(), static_cast<int>(options.willPayload.size()),
                         options.willPayload.data(), 1, true);
    if (!options.user.empty())
      mosquitto_username_pw_set(core->mosq, options.user.c_str(), options.password.c_str());
    if (options.tls) {
      int rc = options.caFile.empty()
                   ? mosquitto_int_option(core->mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                   : mosquitto_tls_set(core->mosq, options.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
      if (rc != MOSQ_ERR_SUCCESS)
        return false;
    }
    core->owner = this;
    return true;
  }

  ~Impl() {
    if (state == State::Connected || state == State::Handshaking) {
      // A DISCONNECT makes the broker drop the last will: leaving on
      // purpose is not dying. It goes out at once on a writable socket.
      mosquitto_disconnect(core->mosq);
      mosquitto_loop_write(core->mosq, 1);
    }
    {
      std::lock_guard<std::mutex> lock(core->mutex);
      core->owner = nullptr;
    }
    DropNotifiers(false);
  }

  void Connect() {
    if (state != State::Idle || setupFailed)
      return;
    if (used && !Prepare()) {
      QMetaObject::invokeMethod(
          context.get(), [this] { End(MOSQ_ERR_NOMEM, 0); }, Qt::QueuedConnection);
      return;
    }
    used = true;
    state = State::Starting;
    connackArrived = false;
    connackCode = -1;
    // The lookup of a host name (getaddrinfo inside the library) can take
    // seconds; it happens here, off the event loop. The socket itself is
    // non-blocking and handed back to the event loop at once.
    std::thread([core = core, host = options.host, port = options.port, keepAlive = options.keepAliveSeconds] {
      int rc = mosquitto_connect_async(core->mosq, host.c_str(), port, keepAlive);
      int savedErrno = errno;
      std::lock_guard<std::mutex> lock(core->mutex);
      if (Impl* owner = core->owner)
        QMetaObject::invokeMethod(
            owner->context.get(), [owner, rc, savedErrno] { owner->Started(rc, savedErrno); }, Qt::QueuedConnection);
    }).detach();
  }

  void Started(int rc, int savedErrno) {
    if (rc != MOSQ_ERR_SUCCESS) {
      state = State::Idle;
      End(rc, savedErrno);
      return;
    }
    state = State::Handshaking;
    int fd = mosquitto_socket(core->mosq);
    if (fd < 0) {
      state = State::Idle;
      End(MOSQ_ERR_NO_CONN, 0);
      return;
    }
    reader = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(reader, &QSocketNotifier::activated, context.get(),
                     [this] { Step([](mosquitto* m) { return mosquitto_loop_read(m, 16); }); });
    writer = new QSocketNotifier(fd, QSocketNotifier::Write);
    QObject::connect(writer, &QSocketNotifier::activated, context.get(),
                     [this] { Step([](mosquitto* m) { return mosquitto_loop_write(m, 16); }); });
    UpdateWriter();
    // Half the keep-alive: the library sends its ping only once a full
    // period has passed without traffic, and the broker gives up at one and
    // a half periods, so a check every full period could come too late.
    misc.start(std::max(options.keepAliveSeconds * 500, 1));
  }

  void UpdateWriter() {
    if (writer)
      writer->setEnabled(mosquitto_want_write(core->mosq));
  }

  template <typename Call> void Step(Call call) {
    int rc = call(core->mosq);
    int savedErrno = errno;
    After(rc, savedErrno);
  }

  // After every call into the library from the event loop.
  void After(int rc, int savedErrno) {
    if (state != State::Handshaking && state != State::Connected)
      return;
    if (connackArrived && state == State::Handshaking) {
      connackArrived = false;
      if (connackCode == 0 && rc == MOSQ_ERR_SUCCESS) {
        state = State::Connected;
        if (callbacks.connected)
          callbacks.connected();
      } else if (rc == MOSQ_ERR_SUCCESS) {
        rc = MOSQ_ERR_CONN_REFUSED;
      }
    }
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(core->mosq) < 0)
      rc = MOSQ_ERR_CONN_LOST;
    if (rc != MOSQ_ERR_SUCCESS) {
      // The library has closed the socket, or is told to now; its number
      // may be reused, so the notifiers go first.
      DropNotifiers(true);
      mosquitto_disconnect(core->mosq);
      state = State::Idle;
      if (mqtt5 && RefusesVersion(connackCode)) {
        // An MQTT 3.1.1 broker: at once again in its language, which is
        // no failure the user needs to hear of.
        mqtt5 = false;
        Connect();
        return;
      }
      End(rc, savedErrno);
      return;
    }
    UpdateWriter();
  }

  void DropNotifiers(bool later) {
    misc.stop();
    for (QSocketNotifier** n : {&reader, &writer}) {
      if (!*n)
        continue;
      (*n)->setEnabled(false);
      if (later)
        (*n)->deleteLater(); // may be the sender of the running slot
      else
        delete *n;
      *n = nullptr;
    }
  }

  void End(int rc, int savedErrno) {
    // MQTT 5 refusals have codes from 128 up, with their own texts.
    std::string detail = connackCode <= 0 ? Describe(rc, savedErrno)
                         : mqtt5          ? mosquitto_reason_string(connackCode)
                                          : mosquitto_connack_string(connackCode);
    MqttEnd end = Classify(rc, connackCode);
    if (callbacks.ended)
      callbacks.ended(end, detail);
  }

  bool Publish(const std::string& topic, const std::string& payload, bool retain, int expirySeconds) {
    if (state != State::Connected)
      return false;
    int rc;
    if (mqtt5 && expirySeconds > 0) {
      mosquitto_property* properties = nullptr;
      rc = mosquitto_property_add_int32(&properties, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL,
                                        static_cast<std::uint32_t>(expirySeconds));
      if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_publish_v5(core->mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                  payload.data(), 1, retain, properties);
      mosquitto_property_free_all(&properties);
    } else {
      rc = mosquitto_publish(core->mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                             retain);
    }
    int savedErrno = errno;
    if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(core->mosq) < 0) {
      // Closed under us: report it from the event loop, not from inside
      // the caller's Publish, which may itself run in a notifier's slot.
      DropNotifiers(true);
      QMetaObject::invokeMethod(
          context.get(),
          [this, rc, savedErrno] {
            if (state == State::Connected)
              After(rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : rc, savedErrno);
          },
          Qt::QueuedConnection);
      return false;
    }
    UpdateWriter();
    return true;
  }
};

MqttConnection::MqttConnection(MqttConnectionOptions options, Callbacks callbacks)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(callbacks))) {}

MqttConnection::~MqttConnection() = default;

void MqttConnection::Connect() { impl_->Connect(); }

bool MqttConnection::IsConnected() const { return impl_->state == Impl::State::Connected; }

bool MqttConnection::Publish(const std::string& topic, const std::string& payload, bool retain, int expirySeconds) {
  return impl_->Publish(topic, payload, retain, expirySeconds);
}

bool MqttConnection::SpeaksMqtt5() const { return impl_->mqtt5; }

bool MqttConnection::Usable() const { return !impl_->setupFailed; }

} // namespace platform
