/*
 * Reads the pickle stream of a PyTorch state dictionary into TensorRecords without running any
 * code from it, interpreting a restricted set of opcodes on a stack of Value nodes. Globals are
 * matched against a fixed table: the ordered dictionary, the two tensor rebuild functions and the
 * typed storage classes. Any other global, opcode or persistent reference is refused as
 * Unsupported, and a malformed stream fails as BadModel naming the offset of the current opcode.
 * Persistent ids become storage references and rebuild calls become tensor records. At the stop
 * opcode, the one remaining dictionary is flattened into a record per entry in insertion order.
 * Tensor data is never read; records carry only storage key, offset, shape and stride.
 */
#include "engines/parakeet/PickleReader.h"

#include "engines/parakeet/EngineError.h"

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace wendle::parakeet {

namespace {

// Bounds on what a state dictionary can need, so a hostile stream cannot
// make the reader grow without limit.
constexpr std::size_t kMaxStack = 1 << 20;
// At most 8 dimensions per shape or stride tuple.
constexpr std::size_t kMaxDimensions = 8;

struct Value;
using ValuePtr = std::shared_ptr<Value>;

// Which recognised global a Global value stands for, and so what reduce builds when it is called.
enum class Global { OrderedDict, RebuildTensor, RebuildParameter, Storage };

// A storage named by a persistent id: its element type, its key (a plain name with no '/' or
// ".."), and its element count.
struct StorageRef {
    StorageType type = StorageType::F32;
    std::string key;
    std::uint64_t elements = 0;
};

// One tagged node for every pickle value; only the fields matching kind are meaningful. Nodes are
// shared pointers, so the stack, the memo and container items can all refer to one node. A Mark is
// a sentinel that only popToMark removes.
struct Value {
    enum class Kind { Mark, None, Bool, Int, Float, String, Tuple, List, Dict, Global, Storage, Tensor };
    Kind kind = Kind::None;
    // Also holds 1 or 0 for a Bool, which is why asInt accepts Bool.
    std::int64_t integer = 0;
    double real = 0.0;
    std::string text;
    Global global = Global::OrderedDict;
    StorageType storageType = StorageType::F32;  // of a storage-type global
    std::vector<ValuePtr> items;                 // tuple, list
    std::vector<std::pair<ValuePtr, ValuePtr>> entries;  // dict
    StorageRef storage;
    TensorRecord tensor;
};

ValuePtr make(Value value) { return std::make_shared<Value>(std::move(value)); }

struct KnownGlobal {
    const char* module;
    const char* name;
    Global global;
    StorageType storage;
};

// The storage field is read only for Global::Storage entries; the others carry F32, which nothing
// reads.
constexpr std::array<KnownGlobal, 9> kGlobals{{
    {"collections", "OrderedDict", Global::OrderedDict, StorageType::F32},
    {"torch._utils", "_rebuild_tensor_v2", Global::RebuildTensor, StorageType::F32},
    {"torch._utils", "_rebuild_parameter", Global::RebuildParameter, StorageType::F32},
    {"torch", "FloatStorage", Global::Storage, StorageType::F32},
    {"torch", "HalfStorage", Global::Storage, StorageType::F16},
    {"torch", "BFloat16Storage", Global::Storage, StorageType::BF16},
    {"torch", "DoubleStorage", Global::Storage, StorageType::F64},
    {"torch", "LongStorage", Global::Storage, StorageType::I64},
    {"torch", "IntStorage", Global::Storage, StorageType::I32},
}};

// Holds a read position into bytes_, the value stack and the memo. It is meant for one run over
// one stream.
class Unpickler {
public:
    Unpickler(std::span<const std::uint8_t> bytes, const std::string& label) : bytes_(bytes), label_(label) {}

    // Dispatches each opcode to step until it meets '.', which is STOP. A stream that ends before
    // STOP fails inside byte().
    std::vector<TensorRecord> run()
    {
        for (;;) {
            const std::uint8_t op = byte();
            if (op == '.')
                return finish();
            step(op);
        }
    }

private:
    [[noreturn]] void fail(const std::string& why) const
    {
        throw EngineError(EngineError::Kind::BadModel,
                          label_ + ": unreadable state dictionary at byte " + std::to_string(opcodeAt_) + ": " + why);
    }
    [[noreturn]] void refuse(const std::string& what) const
    {
        throw EngineError(EngineError::Kind::Unsupported,
                          label_ + ": refused at byte " + std::to_string(opcodeAt_) + ": " + what +
                              " is not part of a tensor state dictionary");
    }

    // Every opcode and argument byte comes through here or through little or chars, so reading
    // past the end is always reported rather than performed.
    std::uint8_t byte()
    {
        if (position_ >= bytes_.size())
            fail("the stream ends before its STOP opcode");
        return bytes_[position_++];
    }
    // Assembles `width` bytes little-endian; bytes 0x34 then 0x12 with width 2 give 0x1234. The
    // size check subtracts first, which cannot wrap because position_ never exceeds the size.
    std::uint64_t little(int width)
    {
        if (bytes_.size() - position_ < std::size_t(width))
            fail("the stream ends inside an argument");
        std::uint64_t value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | bytes_[position_ + std::size_t(i)];
        position_ += std::size_t(width);
        return value;
    }
    std::string chars(std::uint64_t count)
    {
        if (count > bytes_.size() - position_)
            fail("a string runs past the end of the stream");
        std::string text(reinterpret_cast<const char*>(bytes_.data() + position_), std::size_t(count));
        position_ += std::size_t(count);
        return text;
    }
    // Reads a newline-terminated name for the text global opcode, for example "collections\n". It
    // stops at 257 characters.
    std::string line()
    {
        std::string text;
        for (;;) {
            const std::uint8_t c = byte();
            if (c == '\n')
                return text;
            if (text.size() > 256)
                fail("an over-long global name");
            text.push_back(char(c));
        }
    }

    // The kMaxStack cap bounds memory even for a stream that only pushes.
    void push(ValuePtr value)
    {
        if (stack_.size() >= kMaxStack)
            fail("the stack grows beyond any state dictionary");
        stack_.push_back(std::move(value));
    }
    // A Mark is never returned as a value, so an opcode expecting operands cannot consume the mark
    // that a later collection needs.
    ValuePtr pop()
    {
        if (stack_.empty() || stack_.back()->kind == Value::Kind::Mark)
            fail("an opcode takes more values than the stack holds");
        ValuePtr top = std::move(stack_.back());
        stack_.pop_back();
        return top;
    }
    const ValuePtr& top() const
    {
        if (stack_.empty() || stack_.back()->kind == Value::Kind::Mark)
            fail("an opcode needs a value on an empty stack");
        return stack_.back();
    }
    // Takes everything above the nearest mark, in stack order, and removes the mark too. For
    // example, [dict, Mark, k, v] returns [k, v] and leaves [dict].
    std::vector<ValuePtr> popToMark()
    {
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (stack_[i]->kind == Value::Kind::Mark) {
                std::vector<ValuePtr> items(std::make_move_iterator(stack_.begin() + std::ptrdiff_t(i) + 1),
                                            std::make_move_iterator(stack_.end()));
                stack_.resize(i);
                return items;
            }
        }
        fail("no mark to collect values up to");
    }

    static ValuePtr integer(std::int64_t v)
    {
        Value value;
        value.kind = Value::Kind::Int;
        value.integer = v;
        return make(std::move(value));
    }
    static ValuePtr tuple(std::vector<ValuePtr> items)
    {
        Value value;
        value.kind = Value::Kind::Tuple;
        value.items = std::move(items);
        return make(std::move(value));
    }
    static ValuePtr simple(Value::Kind kind)
    {
        Value value;
        value.kind = kind;
        return make(std::move(value));
    }

    // Both module and name must match a table entry. The joined "module.name" is kept only for
    // messages.
    void global(const std::string& module, const std::string& name)
    {
        for (const auto& known : kGlobals) {
            if (module == known.module && name == known.name) {
                Value value;
                value.kind = Value::Kind::Global;
                value.global = known.global;
                value.storageType = known.storage;
                value.text = module + "." + name;
                push(make(std::move(value)));
                return;
            }
        }
        refuse("the global " + module + "." + name);
    }

    // Dictionaries and lists are filled in place, so a memoised reference
    // sees the filled container, as in the stream's own semantics.
    Value& mutableTop() { return *top(); }

    // Items arrive as key, value pairs and are appended to the dictionary left on the stack. A
    // repeated key is kept as a second entry, so finish reports it twice.
    void setItems(std::vector<ValuePtr> items)
    {
        if (items.size() % 2 != 0)
            fail("a dictionary update with an odd number of values");
        Value& dict = mutableTop();
        if (dict.kind != Value::Kind::Dict)
            fail("items set on something that is not a dictionary");
        for (std::size_t i = 0; i < items.size(); i += 2)
            dict.entries.emplace_back(std::move(items[i]), std::move(items[i + 1]));
    }

    std::int64_t asInt(const ValuePtr& v, const char* what) const
    {
        if (v->kind == Value::Kind::Int)
            return v->integer;
        if (v->kind == Value::Kind::Bool)
            return v->integer;
        fail(std::string(what) + " is not an integer");
    }

    // Each extent must lie in 0 to 2^40, and there may be at most kMaxDimensions of them. Bools
    // pass as 0 or 1.
    std::vector<std::int64_t> dimensions(const ValuePtr& v, const char* what) const
    {
        if (v->kind != Value::Kind::Tuple)
            fail(std::string(what) + " is not a tuple");
        if (v->items.size() > kMaxDimensions)
            fail(std::string(what) + " has more dimensions than any weight");
        std::vector<std::int64_t> out;
        for (const auto& item : v->items) {
            const std::int64_t extent = asInt(item, what);
            if (extent < 0 || extent > (std::int64_t(1) << 40))
                fail(std::string(what) + " holds an impossible extent");
            out.push_back(extent);
        }
        return out;
    }

    // OrderedDict called with no arguments gives an empty dictionary. The tensor rebuild takes 6
    // or 7 arguments, of which only storage, offset, shape and stride are read. The parameter
    // rebuild takes exactly 3 and yields its tensor unchanged. Calling a storage class falls
    // through to the refusal.
    ValuePtr reduce(const ValuePtr& callable, const ValuePtr& args)
    {
        if (callable->kind != Value::Kind::Global || args->kind != Value::Kind::Tuple)
            fail("a call of something that is not an allowed global");
        switch (callable->global) {
        case Global::OrderedDict:
            if (!args->items.empty())
                fail("an ordered dictionary built from arguments");
            return simple(Value::Kind::Dict);
        case Global::RebuildTensor: {
            const auto& a = args->items;
            if (a.size() < 6 || a.size() > 7 || a[0]->kind != Value::Kind::Storage)
                fail("a tensor rebuilt from unexpected arguments");
            Value value;
            value.kind = Value::Kind::Tensor;
            value.tensor.type = a[0]->storage.type;
            value.tensor.storageKey = a[0]->storage.key;
            value.tensor.storageElements = a[0]->storage.elements;
            const std::int64_t offset = asInt(a[1], "a tensor's storage offset");
            if (offset < 0)
                fail("a tensor with a negative storage offset");
            value.tensor.offset = std::uint64_t(offset);
            value.tensor.shape = dimensions(a[2], "a tensor's shape");
            value.tensor.stride = dimensions(a[3], "a tensor's stride");
            if (value.tensor.shape.size() != value.tensor.stride.size())
                fail("a tensor whose shape and stride differ in rank");
            return make(std::move(value));
        }
        case Global::RebuildParameter: {
            const auto& a = args->items;
            if (a.size() != 3 || a[0]->kind != Value::Kind::Tensor)
                fail("a parameter rebuilt from unexpected arguments");
            return a[0];
        }
        case Global::Storage:
            break;
        }
        refuse("calling " + callable->text);
    }

    // Accepts only the tuple ("storage", storage class, key, location, element count), for example
    // ("storage", FloatStorage, "0", "cpu", 1024), giving an F32 storage "0" of 1024 elements. The
    // location must be a string but is not used further.
    ValuePtr persistent(const ValuePtr& id)
    {
        const auto& a = id->items;
        if (id->kind != Value::Kind::Tuple || a.size() != 5 || a[0]->kind != Value::Kind::String ||
            a[0]->text != "storage" || a[1]->kind != Value::Kind::Global || a[1]->global != Global::Storage ||
            a[2]->kind != Value::Kind::String || a[3]->kind != Value::Kind::String)
            refuse("a persistent reference other than a tensor storage");
        if (a[2]->text.empty() || a[2]->text.find('/') != std::string::npos || a[2]->text.find("..") != std::string::npos)
            fail("a storage key that is not a plain member name");
        const std::int64_t elements = asInt(a[4], "a storage's length");
        if (elements < 0)
            fail("a storage with a negative length");
        Value value;
        value.kind = Value::Kind::Storage;
        value.storage = StorageRef{a[1]->storageType, a[2]->text, std::uint64_t(elements)};
        return make(std::move(value));
    }

    void step(std::uint8_t op)
    {
        // The offset is taken before arguments are read, so messages point at the opcode itself
        // rather than into its operands.
        opcodeAt_ = position_ - 1;
        switch (op) {
        case 0x80:  // PROTO
            // Protocols 0 through 5 are accepted; the version byte has no other effect.
            if (byte() > 5)
                fail("an unknown pickle protocol");
            return;
        case 0x95:  // FRAME
            // A frame only groups bytes, so its 8-byte length is read and discarded.
            little(8);
            return;
        case '(':
            push(simple(Value::Kind::Mark));
            return;
        case 'N':
            push(simple(Value::Kind::None));
            return;
        // 0x88 pushes true and 0x89 pushes false, both stored as integer 1 or 0.
        case 0x88:
        case 0x89: {
            Value value;
            value.kind = Value::Kind::Bool;
            value.integer = op == 0x88 ? 1 : 0;
            push(make(std::move(value)));
            return;
        }
        // 'J' is a 4-byte signed integer, while 'K' and 'M' are 1- and 2-byte unsigned integers.
        case 'J':
            push(integer(std::int32_t(std::uint32_t(little(4)))));
            return;
        case 'K':
            push(integer(std::int64_t(little(1))));
            return;
        case 'M':
            push(integer(std::int64_t(little(2))));
            return;
        // The length byte gives a little-endian two's-complement integer. For example, length 2
        // with bytes 0xff 0xff gives 0xffff, whose top bit is set, so it extends to -1. Length 0
        // gives 0, and length 8 already fills 64 bits.
        case 0x8a: {  // LONG1
            const auto length = little(1);
            if (length > 8)
                fail("an integer wider than 64 bits");
            std::uint64_t raw = 0;
            for (std::uint64_t i = 0; i < length; ++i)
                raw |= std::uint64_t(byte()) << (8 * i);
            if (length > 0 && length < 8 && (raw >> (8 * length - 1)) & 1)
                raw |= ~std::uint64_t(0) << (8 * length);  // sign-extend
            push(integer(std::int64_t(raw)));
            return;
        }
        case 'G': {
            // The argument is big-endian while little() reads little-endian, so the eight bytes
            // are reversed before being copied into the double.
            const std::uint64_t bits = little(8);
            std::uint64_t swapped = 0;
            for (int i = 0; i < 8; ++i)
                swapped |= ((bits >> (8 * i)) & 0xff) << (8 * (7 - i));  // big-endian double
            Value value;
            value.kind = Value::Kind::Float;
            std::memcpy(&value.real, &swapped, 8);
            push(make(std::move(value)));
            return;
        }
        case 'X':
        case 'T':
        case 0x8c:
        case 'U': {
            // 'X' and 'T' carry a 4-byte length, and 0x8c and 'U' carry a 1-byte length. All of
            // them push the raw bytes as a String.
            const std::uint64_t length = (op == 'X' || op == 'T') ? little(4) : little(1);
            Value value;
            value.kind = Value::Kind::String;
            value.text = chars(length);
            push(make(std::move(value)));
            return;
        }
        case 'c': {
            const std::string module = line();
            const std::string name = line();
            global(module, name);
            return;
        }
        // The name is on top of the module, so it is popped first.
        case 0x93: {  // STACK_GLOBAL
            const ValuePtr name = pop();
            const ValuePtr module = pop();
            if (name->kind != Value::Kind::String || module->kind != Value::Kind::String)
                fail("a global named by something other than strings");
            global(module->text, name->text);
            return;
        }
        case ')':
            push(tuple({}));
            return;
        case 't':
            push(tuple(popToMark()));
            return;
        // These opcodes pop 1, 2 or 3 values. Filling from the back keeps stack order, so 0x86
        // over [a, b] pushes the tuple (a, b).
        case 0x85:
        case 0x86:
        case 0x87: {
            std::vector<ValuePtr> items(std::size_t(op - 0x84));
            for (std::size_t i = items.size(); i-- > 0;)
                items[i] = pop();
            push(tuple(std::move(items)));
            return;
        }
        case ']':
            push(simple(Value::Kind::List));
            return;
        case '}':
            push(simple(Value::Kind::Dict));
            return;
        // The item is popped first, and the list beneath it is filled in place.
        case 'a': {
            ValuePtr item = pop();
            if (top()->kind != Value::Kind::List)
                fail("an append to something that is not a list");
            mutableTop().items.push_back(std::move(item));
            return;
        }
        case 'e': {
            auto items = popToMark();
            if (top()->kind != Value::Kind::List)
                fail("an append to something that is not a list");
            for (auto& item : items)
                mutableTop().items.push_back(std::move(item));
            return;
        }
        // The value is above the key, so the value is popped first.
        case 's': {
            ValuePtr value = pop();
            ValuePtr key = pop();
            setItems({std::move(key), std::move(value)});
            return;
        }
        case 'u':
            setItems(popToMark());
            return;
        // The argument tuple is on top and the callable beneath it, and the call's result replaces
        // both.
        case 'R': {
            const ValuePtr args = pop();
            const ValuePtr callable = pop();
            push(reduce(callable, args));
            return;
        }
        case 'b': {
            // The state of an ordered dictionary (its _metadata attribute)
            // is bookkeeping of the saving program: accepted and ignored.
            const ValuePtr state = pop();
            // The dictionary stays on the stack. Only a dictionary target with a dictionary or
            // None state passes.
            if (top()->kind != Value::Kind::Dict || (state->kind != Value::Kind::Dict && state->kind != Value::Kind::None))
                refuse("setting the state of something other than a dictionary");
            return;
        }
        // Replaces the persistent id tuple on the stack with the storage it names.
        case 'Q':
            push(persistent(pop()));
            return;
        // The memo holds the same shared node as the stack, so a dictionary that is filled later
        // is seen filled when fetched back through 'h' or 'j'.
        case 'q':
            memo_[little(1)] = top();
            return;
        case 'r':
            memo_[little(4)] = top();
            return;
        // The key is the count of values memoised so far, so the first value gets 0, the second 1,
        // and so on.
        case 0x94:
            memo_[memo_.size()] = top();
            return;
        case 'h':
        case 'j': {
            const auto key = op == 'h' ? little(1) : little(4);
            const auto it = memo_.find(key);
            if (it == memo_.end())
                fail("a memo lookup of a value never stored");
            push(it->second);
            return;
        }
        case '0':
            pop();
            return;
        // Any other opcode is refused, with its byte shown in hex.
        default: {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", unsigned(op));
            refuse(std::string("the pickle opcode ") + hex);
        }
        }
    }

    // Exactly one value may remain at STOP, and it must be a dictionary whose keys are strings and
    // whose values are tensors. Each entry becomes a record named by its key, in the order the
    // entries were set.
    std::vector<TensorRecord> finish()
    {
        const ValuePtr dict = pop();
        if (!stack_.empty())
            fail("values left on the stack at STOP");
        if (dict->kind != Value::Kind::Dict)
            fail("the checkpoint does not hold a dictionary");
        std::vector<TensorRecord> records;
        records.reserve(dict->entries.size());
        for (const auto& [key, value] : dict->entries) {
            if (key->kind != Value::Kind::String)
                fail("a dictionary key that is not a string");
            if (value->kind != Value::Kind::Tensor)
                refuse("the entry " + key->text + ", which is not a tensor,");
            TensorRecord record = value->tensor;
            record.name = key->text;
            records.push_back(std::move(record));
        }
        return records;
    }

    // bytes_ is a view, so the caller's buffer must stay alive until run returns.
    std::span<const std::uint8_t> bytes_;
    const std::string& label_;
    std::size_t position_ = 0;
    // Offset of the opcode being executed, used in every error message.
    std::size_t opcodeAt_ = 0;
    std::vector<ValuePtr> stack_;
    std::unordered_map<std::uint64_t, ValuePtr> memo_;
};

}  // namespace

// Builds a fresh Unpickler for each call, so no stack or memo carries over between streams.
std::vector<TensorRecord> readStateDictionary(std::span<const std::uint8_t> pickle, const std::string& label)
{
    return Unpickler(pickle, label).run();
}

}  // namespace wendle::parakeet
