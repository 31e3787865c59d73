#include "platform/comport.h"

#include "platform/serial_devices.h"

struct TComPort::Impl {
  bool active = false;
};

TComPort::TComPort() : m_impl(std::make_unique<Impl>()) {}
TComPort::~TComPort() = default;

bool TComPort::Active() const { return m_impl->active; }

void TComPort::SetActive(bool aActive) { m_impl->active = aActive; }

void TComPort::EnumComDevicesFromRegistry(std::vector<std::string>& aList) const {
  for (const auto& port : SerialDevices::List()) aList.push_back(port.name);
}
