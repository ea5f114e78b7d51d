#include "platform/Icon.h"

#include <QFile>
#include <QIcon>
#include <QString>

namespace platform {

struct Icon::Impl {
  QIcon icon;
};

Icon::Icon() : impl_(std::make_unique<Impl>()) {}

Icon::Icon(const std::wstring& resourcePath) : impl_(std::make_unique<Impl>()) {
  const QString base = QString::fromStdWString(resourcePath);
  for (int size : {16, 24, 32, 48, 256}) {
    const QString file = QStringLiteral("%1-%2.png").arg(base).arg(size);
    if (QFile::exists(file))
      impl_->icon.addFile(file, QSize(size, size));
  }
}

Icon::~Icon() = default;

Icon::Icon(const Icon& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}

Icon& Icon::operator=(const Icon& other) {
  if (this != &other)
    *impl_ = *other.impl_;
  return *this;
}

bool Icon::IsNull() const { return impl_->icon.isNull(); }

const void* Icon::Native() const { return &impl_->icon; }

} // namespace platform
