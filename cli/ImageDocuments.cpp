#include "cli/ImageDocuments.h"

namespace cli {

transferbuffer::TransferLayout OneRow(const transferbuffer::TransferLayout& layout)
{
    transferbuffer::TransferLayout row = layout;
    row.rect = {0, 0, 1, static_cast<int16_t>(layout.Columns())};
    return row;
}

bool AcceptSize(int32_t columns, int32_t rows, std::string& error)
{
    if (columns >= 1 && rows >= 1) {
        return true;
    }
    error = "the plug-in described a document of " + std::to_string(columns) + " x " + std::to_string(rows) +
            " pixels";
    return false;
}

CompleteRows::CompleteRows(int32_t columns, int32_t rows) : columns_(columns), received_(static_cast<size_t>(rows), 0)
{
}

// The rectangle must lie inside the image and bring pixels not yet counted, since a repeat would
// count twice. With 10 columns, a full row 1 waits while row 0 has 6; 4 more make the answer 2.
int32_t CompleteRows::Add(const cadrelune::Rect16& rect)
{
    for (int32_t row = rect.top; row < rect.bottom; ++row) {
        received_[static_cast<size_t>(row)] += int32_t{rect.right} - int32_t{rect.left};
    }
    while (complete_ < static_cast<int32_t>(received_.size()) && received_[static_cast<size_t>(complete_)] >= columns_) {
        ++complete_;
    }
    return complete_;
}

} // namespace cli
