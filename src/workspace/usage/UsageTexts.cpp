/*
 * Builds the Chinese texts that tell a user what an answer or a session cost. Costs come from
 * ImagePriceTable::cost() and dollar amounts go through formatDollars(), so the texts agree in
 * precision. An empty string from costText() means the price is unknown, and its callers then drop
 * the cost part instead of showing zero.
 */
#include "UsageTexts.h"

#include <cmath>

namespace UsageTexts {

QString formatDollars(double amount)
{
    // Written as a negation so that NaN ends here too; log10 below needs an amount above zero.
    if (!(amount > 0))
        return QStringLiteral("$0");
    const auto text = [amount](int decimals) { return QString::number(amount, 'f', decimals); };
    // Each band by the amount as it would be shown, so that rounding never crosses into the next band.
    if (text(3).toDouble() >= 1)
        return QStringLiteral("$") + text(2);
    // Decimals for two significant digits, at most six: 0.0053 has a floored log10 of -3, so 4
    // decimals give "0.0053". 0.00996 rounds to "0.0100", which belongs to the next band and is
    // shown as "$0.010".
    const QString significant = text(std::min(6, 1 - int(std::floor(std::log10(amount)))));
    return QStringLiteral("$") + (significant.toDouble() >= 0.01 ? text(3) : significant);
}

QString costText(const std::optional<ImageUsage> &usage, const ImagePriceTable &prices)
{
    const auto cost = usage ? prices.cost(*usage) : std::nullopt;
    return cost ? QStringLiteral("约 ") + formatDollars(*cost) : QString();
}

QString imageCostText(const std::optional<ImageUsage> &usage, const ImagePriceTable &prices, int imagesMade)
{
    const QString cost = costText(usage, prices);
    const qint64 images = usage && usage->isPerImage() ? usage->images : imagesMade;
    return cost.isEmpty() || images < 2 ? cost : cost + QStringLiteral("（%1 张共计）").arg(images);
}

QString answerLine(const std::optional<ImageUsage> &usage, const ImagePriceTable &prices, int imagesMade)
{
    if (!usage)
        return {};
    const QString images = imagesMade > 1 ? QStringLiteral("%1 张 · ").arg(imagesMade) : QString();
    const QString tokens =
        usage->isPerImage()
            ? QStringLiteral("%1 张 %2 · %3").arg(usage->images).arg(usage->imageSize, usage->imageQuality)
            : images +
                  QStringLiteral("输入 %1 · 输出 %2 tokens").arg(usage->inputTokens).arg(usage->outputTokens);
    const QString cost = costText(usage, prices);
    return cost.isEmpty() ? tokens : tokens + QStringLiteral(" · ") + cost;
}

QString totalCostText(const QList<ImageUsage> &usageByModel, const ImagePriceTable &prices)
{
    double total = 0;
    bool anyPriced = false;
    bool allPriced = true;
    for (const ImageUsage &usage : usageByModel) {
        if (const auto cost = prices.cost(usage)) {
            total += *cost;
            anyPriced = true;
        } else {
            // One unpriced model turns the sum into a lower bound.
            allPriced = false;
        }
    }
    if (!anyPriced)
        return {};
    return (allPriced ? QStringLiteral("约 ") : QStringLiteral("至少 ")) + formatDollars(total);
}

} // namespace UsageTexts
