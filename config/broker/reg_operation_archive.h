// How Boost.Serialization's archives see a registry request: its seven fields by name, in
// stored order, as a plain object that is never tracked.
#pragma once

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>

#include "config/broker/reg_operation.h"

namespace dialora {

template <class Archive>
void serialize(Archive& archive, CAppVistaRegOperation& request, unsigned version) {
  // Boost hands any stored version to the reader; only version 0 is a request.
  if (version != kRegOperationRecordVersion) {
    throw boost::archive::archive_exception(
        boost::archive::archive_exception::unsupported_class_version);
  }
  archive& boost::serialization::make_nvp("dwOperationType", request.dwOperationType);
  archive& boost::serialization::make_nvp("dwRegOperationType", request.dwRegOperationType);
  archive& boost::serialization::make_nvp("hKey", request.hKey);
  archive& boost::serialization::make_nvp("sKeyPath", request.sKeyPath);
  archive& boost::serialization::make_nvp("sValueName", request.sValueName);
  archive& boost::serialization::make_nvp("dwValueValue", request.dwValueValue);
  archive& boost::serialization::make_nvp("sValueValue", request.sValueValue);
}

}  // namespace dialora

BOOST_CLASS_TRACKING(dialora::CAppVistaRegOperation, boost::serialization::track_never)
