// The rows of an editor form: a labelled text input or a labelled choice,
// each with its error (a message key already translated by the caller).
import type { InputHTMLAttributes, ReactNode } from "react";
import { Field, Input, Select } from "./ui";

export function TextRow({
  id,
  label,
  value,
  onChange,
  error,
  numeric = false,
  className,
  inputMode,
  ...rest
}: {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  error?: string;
  /** A decimal amount: typed left to right in every language. */
  numeric?: boolean;
} & Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "id">) {
  return (
    <Field id={id} label={label} error={error}>
      <Input
        id={id}
        value={value}
        {...rest}
        inputMode={numeric ? "decimal" : inputMode}
        className={numeric ? `ltr-field ${className ?? ""}` : className}
        aria-invalid={!!error}
        onChange={(e) => onChange(e.target.value)}
      />
    </Field>
  );
}

export function SelectRow({
  id,
  label,
  value,
  onChange,
  error,
  disabled,
  placeholder,
  options,
}: {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  error?: string;
  disabled?: boolean;
  /** The empty choice's text; none: no empty choice. */
  placeholder?: string;
  options: ReadonlyArray<{ value: string; label: ReactNode }>;
}) {
  return (
    <Field id={id} label={label} error={error}>
      <Select
        id={id}
        value={value}
        disabled={disabled}
        aria-invalid={!!error}
        onChange={(e) => onChange(e.target.value)}
      >
        {placeholder !== undefined && <option value="">{placeholder}</option>}
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </Select>
    </Field>
  );
}
