/*
 * Plans the layout of array storage for both array kinds and implements NumberArray on top of it.
 * PlanDimension turns four requested sizes into sizes, strides and a capacity rounded past the
 * count to a whole block. Dimension allocates or reuses storage for that plan, zeroes it and
 * applies it. CopyFrom and Redimension both build on Dimension; Redimension copies the overlapping
 * elements into a fresh array and then takes over its heap block when it can.
 */
#include "core/arrays.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace array_detail {

namespace {
// The largest element count whose capacity, rounded up to a block, still
// fits an int.
constexpr double kMaxElements = static_cast<double>(INT_MAX - 64);

int AtLeastOne(int n) { return n < 1 ? 1 : n; }
}  // namespace

// NaN sizes count as 0. For example (3, 4) with block 8 gives count 12, capacity 16, sizes {3, 4,
// 0, 0}, strides {3, 12, 12} and two dimensions, so element (2, 1) sits at 2 + 1 * 3 = 5.
DimensionPlan PlanDimension(double s0, double s1, double s2, double s3, int block) {
    double s[4] = {s0, s1, s2, s3};
    for (double& v : s)
        if (std::isnan(v)) v = 0;
    DimensionPlan plan{};
    plan.noElements = s[0] < 1;
    if (plan.noElements) s[0] = 0;

    double count = s[0];
    for (int k = 1; k < 4; ++k) count *= s[k] < 1 ? 1.0 : s[k];
    // The negated test also catches a NaN product, such as 0 times an infinite size.
    if (!(count <= kMaxElements)) StorageError();
    int n = static_cast<int>(count);
    plan.capacity = (n / block) * block + block;

    plan.dimensionCount = s[3] != 0 ? 4 : s[2] != 0 ? 3 : s[1] != 0 ? 2 : s[0] != 0 ? 1 : 0;
    for (int k = 0; k < 4; ++k) plan.sizes[k] = TruncateToInt(s[k]);
    // A size-0 (or negative) dimension takes only index 0, so it steps like a
    // dimension of size 1; a stride of 0 would give distinct indices one element.
    plan.strides[0] = plan.sizes[0];
    plan.strides[1] = plan.strides[0] * AtLeastOne(plan.sizes[1]);
    plan.strides[2] = plan.strides[1] * AtLeastOne(plan.sizes[2]);
    return plan;
}

void IndexError() {
    SetRuntimeError(RUNTIME_ERROR_ARRAY_INDEX);
    EndProgram();
}

void StorageError() {
    SetRuntimeError(RUNTIME_ERROR_BAD_ARGUMENT);
    EndProgram();
}

}  // namespace array_detail

NumberArray::~NumberArray() { FreeHeapBlock(); }

void NumberArray::FreeHeapBlock() {
    if (data && data != inlineData) delete[] data;
    data = nullptr;
}

// Null data, meaning an array that was never dimensioned, fails as an index error too; IndexError
// does not return.
double* NumberArray::At(int i0, int i1, int i2, int i3) {
    int index = data ? array_detail::ElementIndex(*this, i0, i1, i2, i3) : -1;
    if (index < 0) array_detail::IndexError();
    return data + index;
}

const double* NumberArray::At(int i0, int i1, int i2, int i3) const {
    return const_cast<NumberArray*>(this)->At(i0, i1, i2, i3);
}

// Plans of up to 16 elements use the inline buffer. Storage is kept when it is large enough,
// except when s0 is below 1: that plan has capacity 8 and always moves the array back to the
// inline buffer.
void NumberArray::Dimension(double s0, double s1, double s2, double s3) {
    array_detail::DimensionPlan plan = array_detail::PlanDimension(s0, s1, s2, s3, 8);
    if (plan.noElements || capacity < plan.capacity) {
        FreeHeapBlock();
        data = plan.capacity > 16 ? new (std::nothrow) double[plan.capacity] : inlineData;
        capacity = data ? plan.capacity : 0;
    }
    if (!data) array_detail::StorageError();
    for (int i = 0; i < capacity; ++i) data[i] = 0.0;
    array_detail::ApplyPlan(*this, plan);
}

// The range test comes before the cast, so NaN gives 0; the cast truncates, so 3.9 reads dimension
// 3.
double NumberArray::DimensionSize(double dimension) const {
    if (!(dimension > -1.0 && dimension < 4.0)) return 0;
    switch (static_cast<int>(dimension)) {
        case 0: return size0;
        case 1: return size1;
        case 2: return size2;
        default: return size3;
    }
}

void NumberArray::SetFromList(int n, const double* values) {
    Dimension(n);
    for (int i = 0; i < n; ++i) *At(i) = values[i];
}

// Dimension zeroes this array first, so a copy onto itself must stop here. With the source's sizes
// the strides match, so the spanned elements copy as one block.
void NumberArray::CopyFrom(const NumberArray& source) {
    if (&source == this) return;
    Dimension(source.size0, source.size1, source.size2, source.size3);
    int n = array_detail::SpannedCount(*this);
    if (n > 0) std::memcpy(data, source.data, static_cast<std::size_t>(n) * sizeof(double));
}

namespace {
// The requested size, truncated and capped at the present size. NaN gives 0, and an overlap of 0
// stops the copy's nesting at that dimension.
int OverlapCount(double wanted, int present) {
    double t = std::isnan(wanted) ? 0 : std::trunc(wanted);
    return t < present ? static_cast<int>(t < INT_MIN ? INT_MIN : t) : present;
}
}  // namespace

// Each overlapping element is copied through At on both arrays. An old 3 x 4 array redimensioned
// to (5, 2) gives overlaps 3, 2, 0, 0, so (i0, i1) is copied for i0 below 3 and i1 below 2.
void NumberArray::Redimension(double s0, double s1, double s2, double s3) {
    NumberArray fresh;
    fresh.Dimension(s0, s1, s2, s3);
    int k0 = OverlapCount(s0, size0), k1 = OverlapCount(s1, size1);
    int k2 = OverlapCount(s2, size2), k3 = OverlapCount(s3, size3);
    if (dimensionCount > 0 && k0 > 0) {
        for (int i0 = 0; i0 < k0; ++i0) {
            if (k1 == 0) {
                *fresh.At(i0) = *At(i0);
                continue;
            }
            for (int i1 = 0; i1 < k1; ++i1) {
                if (k2 == 0) {
                    *fresh.At(i0, i1) = *At(i0, i1);
                    continue;
                }
                for (int i2 = 0; i2 < k2; ++i2) {
                    if (k3 == 0) {
                        *fresh.At(i0, i1, i2) = *At(i0, i1, i2);
                        continue;
                    }
                    for (int i3 = 0; i3 < k3; ++i3) *fresh.At(i0, i1, i2, i3) = *At(i0, i1, i2, i3);
                }
            }
        }
    }
    // An inline buffer cannot change hands: fresh's dies with fresh, and this array's lies inside
    // this object. So the result is copied instead.
    if (UsesInlineBuffer() || fresh.UsesInlineBuffer()) {
        CopyFrom(fresh);
        return;
    }
    FreeHeapBlock();
    data = fresh.data;
    capacity = fresh.capacity;
    stride1 = fresh.stride1;
    stride2 = fresh.stride2;
    stride3 = fresh.stride3;
    size0 = fresh.size0;
    size1 = fresh.size1;
    size2 = fresh.size2;
    size3 = fresh.size3;
    dimensionCount = fresh.dimensionCount;
    // Clearing fresh's pointer keeps its destructor from freeing the block that this array now
    // owns.
    fresh.data = nullptr;
}
