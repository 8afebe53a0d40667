#include "write/FrameCells.h"

namespace cadrelune {

void StartFrame(StateRecord& state, const TrailerRecord& record, int16_t frame)
{
    const int32_t gridColumn = int32_t{frame} % int32_t{record.gridColumns};
    const int32_t gridRow = int32_t{frame} / int32_t{record.gridColumns};
    Rect16& chunk = state.host().transferRect;
    chunk.left = Mul16(Add16(record.columnGap, record.frameWidth), Low16(gridColumn));
    chunk.top = Mul16(BlockHeight(record), Low16(gridRow));
    chunk.bottom = Add16(chunk.top, state.chunkRows);
    chunk.right = Add16(chunk.left, record.frameWidth);
    BlockBottom(state) = Add16(Add16(chunk.top, record.separatorRows), record.frameHeight);
}

void NextChunk(StateRecord& state)
{
    Rect16& chunk = state.host().transferRect;
    chunk.top = Add16(chunk.top, state.chunkRows);
    // In a tall cell the next bottom can pass 32767; cut it in 32 bits so that
    // it can never wrap past blockBottom.
    const int32_t bottom = int32_t{chunk.bottom} + int32_t{state.chunkRows};
    const int32_t blockBottom = BlockBottom(state);
    chunk.bottom = Low16(bottom > blockBottom ? blockBottom : bottom);
}

} // namespace cadrelune
