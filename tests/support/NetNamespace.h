#pragma once
// Network namespaces a test makes for itself (iproute2, nftables): the
// programs it starts, and the test's own sockets, meet only in them. Each
// step is bounded; everything is removed when the objects end.

#include <QString>
#include <QStringList>

namespace testsupport {

// Why namespace tests cannot run here (not root, no iproute2 or nftables,
// namespaces refused), or empty when they can.
QString NamespaceSkipReason();

// Runs |program| with |arguments|, waiting at most |timeoutMs|. True when it
// ended with status 0; its standard output and error go to |output|.
bool RunTool(const QString& program, const QStringList& arguments, QString* output = nullptr,
             int timeoutMs = 20000);

class NetNamespace {
public:
  // Makes "vt-<tag>-<pid>" with its loopback up.
  explicit NetNamespace(const QString& tag);
  ~NetNamespace(); // deletes it, and its /etc/netns folder
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  bool Ok() const { return ok_; }
  const QString& Name() const { return name_; }
  // "ip netns exec <name>" followed by |command|: the start of a command
  // line that runs in the namespace (with its /etc/netns files bound over
  // /etc's).
  QStringList Exec(const QStringList& command) const;
  bool Run(const QStringList& command, QString* output = nullptr, int timeoutMs = 20000) const;
  // Writes /etc/netns/<name>/<file> (resolv.conf, say), which "ip netns
  // exec" puts in place of /etc/<file> for what it starts.
  bool WriteEtcFile(const QString& file, const QByteArray& text);
  // Runs one nft script in the namespace.
  bool Nft(const QString& script) const;

private:
  QString name_;
  bool ok_ = false;
  bool etc_ = false;
};

// Joins two namespaces with a veth pair: |a| gets |addressA| and |b| gets
// |addressB| (with their prefix, "10.201.0.1/24").
bool ConnectWithVeth(const NetNamespace& a, const QString& addressA, const NetNamespace& b,
                     const QString& addressB);

// While it lives, the calling thread (and what it starts) is in |ns|.
class InsideNamespace {
public:
  explicit InsideNamespace(const NetNamespace& ns);
  ~InsideNamespace();
  InsideNamespace(const InsideNamespace&) = delete;
  InsideNamespace& operator=(const InsideNamespace&) = delete;
  bool Ok() const { return ok_; }

private:
  int previous_ = -1;
  bool ok_ = false;
};

} // namespace testsupport
