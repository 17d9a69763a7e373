// The counter flow every flow benchmark measures: what a counter package does per press.
#pragma once

// if count < limit then count = count + 1 else count = 0; shown = counter.show(count)
inline constexpr char kCounter[] =
    R"({"version":2,"kind":"flow","name":"bench.counter","variables":[)"
    R"({"name":"count","type":"int64","initial":"0"},{"name":"limit","type":"int64","initial":"1000"},)"
    R"({"name":"shown","type":"bool","initial":false}],"steps":[)"
    R"({"op":"if","condition":{"call":"compare.lt","args":[{"var":"count"},{"var":"limit"}]},)"
    R"("then":[{"op":"set","var":"count","value":{"call":"math.add","args":[{"var":"count"},{"literal":{"type":"int64","value":"1"}}]}}],)"
    R"("else":[{"op":"set","var":"count","value":{"literal":{"type":"int64","value":"0"}}}]},)"
    R"({"op":"invoke","call":"counter.show","args":[{"var":"count"}],"store":"shown"}]})";
