// Fixed texts of the message log. Russian texts are Windows-1251 bytes,
// written as escapes so this file stays plain UTF-8.
#pragma once

namespace trelvox::messages {

// "Создание слоя\n" (14 bytes)
inline constexpr char kCreatingLayer[] = "\xD1\xEE\xE7\xE4\xE0\xED\xE8\xE5 \xF1\xEB\xEE\xFF\n";
// "Создание нейронных сетей для параллельных вычислений\n" (53 bytes)
inline constexpr char kCreatingWorkers[] = "\xD1\xEE\xE7\xE4\xE0\xED\xE8\xE5 \xED\xE5\xE9\xF0\xEE\xED\xED\xFB\xF5 \xF1\xE5\xF2\xE5\xE9 \xE4\xEB\xFF \xEF\xE0\xF0\xE0\xEB\xEB\xE5\xEB\xFC\xED\xFB\xF5 \xE2\xFB\xF7\xE8\xF1\xEB\xE5\xED\xE8\xE9\n";
// "Копирование матрицы весов\n" (26 bytes)
inline constexpr char kCopyingWeights[] = "\xCA\xEE\xEF\xE8\xF0\xEE\xE2\xE0\xED\xE8\xE5 \xEC\xE0\xF2\xF0\xE8\xF6\xFB \xE2\xE5\xF1\xEE\xE2\n";
// "Ошибка в функции Trelvox::txLearn" (33 bytes)
inline constexpr char kLearnFailure[] = "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2 \xF4\xF3\xED\xEA\xF6\xE8\xE8 Trelvox::txLearn";
// "Файл" (4 bytes)
inline constexpr char kFileWord[] = "\xD4\xE0\xE9\xEB";
// "не удалось создать" (18 bytes)
inline constexpr char kCouldNotCreate[] = "\xED\xE5 \xF3\xE4\xE0\xEB\xEE\xF1\xFC \xF1\xEE\xE7\xE4\xE0\xF2\xFC";

inline constexpr char kNetworkCreated[] = "Neural network is created\n";
inline constexpr char kWorkerLine[] = "%s %d %s\n";
inline constexpr char kWorkerWords[] = "Neural network for processor";
inline constexpr char kIsCreated[] = "is created";
inline constexpr char kIterationLine[] = "Iteration %d: J = %lf, norma = %lf\n";
inline constexpr char kLearnFailureLine[] = "%s %s\n";
inline constexpr char kSaveFailureLine[] = "%s %s %s, %s\n";

// Sizes of the local buffers the formatted lines are built in.
inline constexpr unsigned kLineBuffer = 100;
inline constexpr unsigned kIterationBuffer = 80;

}  // namespace trelvox::messages
