/*
 * Waits on the store only for an image whose bytes were left there; a read that throws returns the
 * image as it came in.
 */
#include "StoredImageBytes.h"

#include "LocalStorageService.h"

#include <qcoro/qcorofuture.h>

QCoro::Task<GeneratedImageAsset> withStoredBytes(LocalStorageService &store, GeneratedImageAsset image)
{
    if (!image.bytesInStore())
        co_return image;
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await store.loadGeneratedImageBytes(*image.storedId());
    } catch (const std::exception &) {
        // Read as unavailable.
    }
    co_return bytes ? image.withBytes(std::move(*bytes)) : image;
}
