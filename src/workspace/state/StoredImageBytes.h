#pragma once

#include "GeneratedImageAsset.h"

#include <qcoro/qcorotask.h>

class LocalStorageService;

/// `image` holding its bytes: read from `store` when they were left there (as the timeline does with the
/// images it shows); as it is otherwise. An image whose stored bytes cannot be read comes without bytes, and
/// the flow that asked says so in its own words.
QCoro::Task<GeneratedImageAsset> withStoredBytes(LocalStorageService &store, GeneratedImageAsset image);
