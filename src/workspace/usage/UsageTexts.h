#pragma once

#include "ImagePriceTable.h"

#include <QList>
#include <QString>

#include <optional>

/// The texts that show what answers cost: under an answer, on a history card, in the session panel.
namespace UsageTexts {

/// "输入 {n} · 输出 {m} tokens" (for a model billed per image "{n} 张 {size} · {quality}"), followed by
/// " · 约 $x" when `prices` covers it; empty without a usage. Tokens spent on several images (`imagesMade`)
/// are preceded by their count: "3 张 · 输入 …".
QString answerLine(const std::optional<ImageUsage> &usage, const ImagePriceTable &prices, int imagesMade = 1);
/// "约 $x" for one answer; empty without a usage or when it cannot be priced.
QString costText(const std::optional<ImageUsage> &usage, const ImagePriceTable &prices);
/// costText() on the card of one image of an answer that made `imagesMade` images: "约 $x（3 张共计）"
/// when they were several, so that the answer's cost does not read as this image's.
QString imageCostText(const std::optional<ImageUsage> &usage, const ImagePriceTable &prices, int imagesMade);
/// A session's total over its per-model sums: "约 $x" when every model is priced, "至少 $x" when only some
/// are (the rest is unknown, not free); empty when nothing can be priced.
QString totalCostText(const QList<ImageUsage> &usageByModel, const ImagePriceTable &prices);
/// An amount in US dollars at the precision that tells answers apart: two decimals from $1 on, three
/// below (a tenth of a cent: one image costs between a fraction of a cent and a few tenths of a dollar, so
/// whole cents would show most answers as $0.00 to $0.04 and hide the quality chosen), and two significant
/// digits below one cent ("$0.0053").
QString formatDollars(double amount);

} // namespace UsageTexts
